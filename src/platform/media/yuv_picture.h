#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/video_frame.h"

namespace korvane::media {

// A picture in planar YUV 4:2:0 (BT.709, limited range): what the H.264
// encoder takes, so a writer set up for Format::yuv420p copies it in as it is.
// The three planes live in one buffer, rows aligned to 64 bytes.
struct YuvPicture {
  int width = 0;  // even
  int height = 0;
  int strides[3] = {0, 0, 0};
  std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>> pixels;

  // Sizes the buffer for an even width × height picture.
  void allocate(int newWidth, int newHeight);
  std::uint8_t* plane(int index);
  const std::uint8_t* plane(int index) const;
  ImageView view() const;
  bool empty() const { return width == 0 || height == 0; }

 private:
  std::size_t offsets_[3] = {0, 0, 0};
};

// Converts a BGRA picture (opaque, or premultiplied: taken as laid over black)
// into `target`, which is allocated for its size; each chroma sample is the
// mean of its 2×2 pixels. One pass over the picture on the calling thread,
// with AVX2 where the processor has it, SSE2 otherwise. The size must be even.
void convertBgraToYuv420(const ImageView& bgra, YuvPicture& target);

namespace detail {
// The conversion's implementations, which give the same bytes: a pixel at a
// time, 16 pixels at a time with SSE2, 32 with AVX2.
enum class YuvKernel { portable, sse2, avx2 };
bool yuvKernelSupported(YuvKernel kernel);
// With the kernel given (the portable one when the processor lacks it).
void convertBgraToYuv420(const ImageView& bgra, YuvPicture& target, YuvKernel kernel);
}  // namespace detail

}  // namespace korvane::media
