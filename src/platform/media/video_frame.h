#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/media/media_time.h"

namespace korvane::media {

// Storage for pixel rows, aligned for the SIMD paths of the scalers.
template <class T>
struct AlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), kAlignment)); }
  void deallocate(T* pointer, std::size_t) { ::operator delete(pointer, kAlignment); }
  friend bool operator==(const AlignedAllocator&, const AlignedAllocator&) { return true; }
};

// One decoded picture as 8-bit BGRA, rows `stride` bytes apart, with its
// presentation time: opaque (alpha 255), or premultiplied by the alpha of a
// video that has one (ProRes 4444). On little-endian machines the bytes are
// those of QImage::Format_ARGB32_Premultiplied (and of Format_RGB32 when opaque).
struct VideoFrame {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>> pixels;
  MediaTime time;

  // Sizes the buffer for a width × height picture (stride rounded up to 64 bytes).
  void allocate(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    stride = (newWidth * 4 + 63) / 64 * 64;
    pixels.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(newHeight));
  }
  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
  const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
  bool empty() const { return width == 0 || height == 0; }
};

// A picture handed to a writer: BGRA (plane 0 only) or planar YUV 4:2:0
// (planes 0, 1, 2 for Y, U and V), with the byte distance between rows.
struct ImageView {
  enum class Format { bgra, yuv420p };
  Format format = Format::bgra;
  int width = 0;
  int height = 0;
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};

  static ImageView bgra(const std::uint8_t* data, int width, int height, int stride) {
    ImageView view;
    view.width = width;
    view.height = height;
    view.planes[0] = data;
    view.strides[0] = stride;
    return view;
  }
  static ImageView of(const VideoFrame& frame) {
    return bgra(frame.pixels.data(), frame.width, frame.height, frame.stride);
  }
};

}  // namespace korvane::media
