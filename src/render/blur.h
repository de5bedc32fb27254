#pragma once

// Blurs over 8-bit pixel blocks in memory, in place: a Gaussian blur (the
// screen's shadow, blur annotations) and a horizontal motion blur (the
// screen while the zoom moves). Pixels beyond the block's edges count as
// copies of the edge pixels. BGRA blocks are premultiplied; every channel,
// alpha included, is blurred alike.
//
// The fast forms run in time independent of the radius (running sums); the
// Gaussian is approximated by three box blurs once the kernel gets wide,
// which stays within a few levels of the exact kernel. The naive forms apply
// the exact kernels tap by tap; they are kept as the reference the fast ones
// are measured and tested against.

#include <array>
#include <cstdint>

namespace korvane::render {

// A block of pixels: `channels` bytes per pixel (4 for BGRA, 1 for a mask),
// rows `stride` bytes apart.
struct PixelBlock {
  std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int channels = 4;

  // The part of the block from (x, y) on, `w` × `h` pixels large; the
  // caller keeps it inside.
  PixelBlock sub(int x, int y, int w, int h) const {
    return {data + static_cast<long>(y) * stride + static_cast<long>(x) * channels, w, h, stride, channels};
  }
};

// Radii of three box blurs whose succession approximates a Gaussian of
// sigma (widths chosen so that their variances add up to sigma²).
std::array<int, 3> boxRadii(double sigma);

// Gaussian blur with standard deviation `sigma` pixels; nothing below 0.3.
void gaussianBlur(const PixelBlock& block, double sigma);
void gaussianBlurNaive(const PixelBlock& block, double sigma);

// Each pixel becomes the mean of the 2·radius + 1 pixels around it in its
// row; nothing for a radius below 1.
void horizontalMotionBlur(const PixelBlock& block, int radius);
void horizontalMotionBlurNaive(const PixelBlock& block, int radius);

}  // namespace korvane::render
