#include "platform/media/picture_scaler.h"

#include <algorithm>
#include <cstring>

#include "platform/media/ffmpeg_support.h"

namespace korvane::media {

namespace {

AVPixelFormat pixelFormat(ImageView::Format format) {
  return format == ImageView::Format::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
}

struct PictureLayout {
  std::size_t offsets[3] = {0, 0, 0};
  int strides[3] = {0, 0, 0};
  std::size_t bytes = 0;
};

PictureLayout layoutOf(ImageView::Format format, int width, int height) {
  PictureLayout layout;
  if (format == ImageView::Format::bgra) {
    layout.strides[0] = (width * 4 + 63) / 64 * 64;
    layout.bytes = static_cast<std::size_t>(layout.strides[0]) * height;
    return layout;
  }
  layout.strides[0] = (width + 63) / 64 * 64;
  layout.strides[1] = layout.strides[2] = (width / 2 + 63) / 64 * 64;
  layout.offsets[1] = static_cast<std::size_t>(layout.strides[0]) * height;
  layout.offsets[2] = layout.offsets[1] + static_cast<std::size_t>(layout.strides[1]) * (height / 2);
  layout.bytes = layout.offsets[2] + static_cast<std::size_t>(layout.strides[2]) * (height / 2);
  return layout;
}

}  // namespace

PictureScaler::PictureScaler() : scaler_(std::make_unique<detail::Scaler>()) {}
PictureScaler::PictureScaler(PictureScaler&&) noexcept = default;
PictureScaler& PictureScaler::operator=(PictureScaler&&) noexcept = default;
PictureScaler::~PictureScaler() = default;

Result<ImageView> PictureScaler::fit(const ImageView& source, ImageView::Format format, int width,
                                     int height) {
  if (width < 2 || height < 2 || width % 2 || height % 2 || width > 16384 || height > 16384)
    return Error{"Invalid picture size " + std::to_string(width) + "x" + std::to_string(height)};
  if (source.width < 1 || source.height < 1 || !source.planes[0] ||
      (source.format == ImageView::Format::yuv420p && (!source.planes[1] || !source.planes[2])))
    return Error{"The picture is empty"};

  const PictureLayout layout = layoutOf(format, width, height);
  if (format != format_ || width != width_ || height != height_) {
    pixels_.assign(layout.bytes, 0);
    format_ = format;
    width_ = width;
    height_ = height;
    placedX_ = -1;
  }

  // The largest box of the source's aspect ratio inside the target, on even pixels.
  const double scale = std::min(double(width) / source.width, double(height) / source.height);
  int boxWidth = std::clamp(int(source.width * scale + 0.5) & ~1, 2, width);
  int boxHeight = std::clamp(int(source.height * scale + 0.5) & ~1, 2, height);
  const int x = ((width - boxWidth) / 2) & ~1;
  const int y = ((height - boxHeight) / 2) & ~1;

  if (x != placedX_ || y != placedY_ || boxWidth != placedWidth_ || boxHeight != placedHeight_) {
    // Black everywhere, then the new box drawn over it.
    if (format == ImageView::Format::bgra) {
      for (int row = 0; row < height; ++row) {
        std::uint8_t* line = pixels_.data() + static_cast<std::size_t>(row) * layout.strides[0];
        for (int column = 0; column < width; ++column) {
          line[column * 4 + 0] = line[column * 4 + 1] = line[column * 4 + 2] = 0;
          line[column * 4 + 3] = 255;
        }
      }
    } else {
      std::memset(pixels_.data(), 16, layout.offsets[1]);
      std::memset(pixels_.data() + layout.offsets[1], 128, layout.bytes - layout.offsets[1]);
    }
    placedX_ = x;
    placedY_ = y;
    placedWidth_ = boxWidth;
    placedHeight_ = boxHeight;
  }

  std::uint8_t* targetPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
  int targetStrides[4] = {0, 0, 0, 0};
  if (format == ImageView::Format::bgra) {
    targetPlanes[0] = pixels_.data() + static_cast<std::size_t>(y) * layout.strides[0] + x * 4;
    targetStrides[0] = layout.strides[0];
  } else {
    targetPlanes[0] = pixels_.data() + static_cast<std::size_t>(y) * layout.strides[0] + x;
    for (int plane = 1; plane < 3; ++plane)
      targetPlanes[plane] = pixels_.data() + layout.offsets[plane] +
                            static_cast<std::size_t>(y / 2) * layout.strides[plane] + x / 2;
    for (int plane = 0; plane < 3; ++plane) targetStrides[plane] = layout.strides[plane];
  }
  const std::uint8_t* sourcePlanes[4] = {source.planes[0], source.planes[1], source.planes[2], nullptr};
  const int sourceStrides[4] = {source.strides[0], source.strides[1], source.strides[2], 0};
  detail::Scaler::Setup setup;
  setup.sourceWidth = source.width;
  setup.sourceHeight = source.height;
  setup.sourceFormat = pixelFormat(source.format);
  setup.targetWidth = boxWidth;
  setup.targetHeight = boxHeight;
  setup.targetFormat = pixelFormat(format);
  if (Status configured = scaler_->configure(setup); !configured) return configured.error();
  if (Status scaled = scaler_->scale(sourcePlanes, sourceStrides, targetPlanes, targetStrides); !scaled)
    return scaled.error();

  ImageView view;
  view.format = format;
  view.width = width;
  view.height = height;
  for (int plane = 0; plane < (format == ImageView::Format::bgra ? 1 : 3); ++plane) {
    view.planes[plane] = pixels_.data() + layout.offsets[plane];
    view.strides[plane] = layout.strides[plane];
  }
  return view;
}

}  // namespace korvane::media
