#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/result.h"
#include "platform/media/video_frame.h"

namespace korvane::media {

namespace detail {
class Scaler;
}

// Fits pictures of any size into a picture of one fixed size and format: the source is
// scaled with its aspect ratio kept, centred, on black. The result lives in the scaler until
// the next call.
class PictureScaler {
 public:
  PictureScaler();
  PictureScaler(PictureScaler&&) noexcept;
  PictureScaler& operator=(PictureScaler&&) noexcept;
  ~PictureScaler();

  // `width` and `height` are even; `source` is BGRA or planar YUV 4:2:0.
  Result<ImageView> fit(const ImageView& source, ImageView::Format format, int width, int height);

 private:
  std::unique_ptr<detail::Scaler> scaler_;
  std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>> pixels_;
  ImageView::Format format_ = ImageView::Format::bgra;
  int width_ = 0;
  int height_ = 0;
  // The part of the picture the last source was drawn into; the rest is black.
  int placedX_ = -1, placedY_ = -1, placedWidth_ = 0, placedHeight_ = 0;
};

}  // namespace korvane::media
