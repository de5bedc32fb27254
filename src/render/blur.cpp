#include "render/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace korvane::render {

namespace {

// Fixed-point reciprocals: value · inverse >> kShift divides by the count.
// 255 · 2^24 still fits an unsigned 32-bit sum, and the floor keeps the
// result at most 255.
constexpr int kShift = 24;
constexpr std::uint32_t kHalf = 1u << (kShift - 1);

std::uint32_t reciprocal(int count) {
  return static_cast<std::uint32_t>((1u << kShift) / static_cast<std::uint32_t>(count));
}

// Scratch memory kept per thread, so that blurring allocates only when a
// block grows.
std::vector<std::uint8_t>& scratchBytes() {
  thread_local std::vector<std::uint8_t> bytes;
  return bytes;
}
std::vector<std::uint32_t>& scratchSums() {
  thread_local std::vector<std::uint32_t> sums;
  return sums;
}

// out[k] = (upper[k] − lower[k]) / count, through the fixed-point
// reciprocal; the arrays do not overlap.
void storeMeans(std::uint8_t* __restrict out, const std::uint32_t* __restrict lower,
                const std::uint32_t* __restrict upper, int count, std::uint32_t inverse) {
  for (int k = 0; k < count; ++k)
    out[k] = static_cast<std::uint8_t>(((upper[k] - lower[k]) * inverse + kHalf) >> kShift);
}

// One box pass along each row: window 2r + 1, edges repeated. Each row
// becomes running totals first (one addition per value, the channels side
// by side); every output is then the difference of two totals, a loop
// without a carried dependency that the compiler turns into vector code.
template <int C>
void boxRows(const PixelBlock& block, int r) {
  const int w = block.width;
  const int extended = w + 2 * r;
  std::vector<std::uint32_t>& sums = scratchSums();
  sums.resize(static_cast<std::size_t>(extended + 1) * C);
  std::uint32_t* totals = sums.data();
  const std::uint32_t inverse = reciprocal(2 * r + 1);
  for (int y = 0; y < block.height; ++y) {
    std::uint8_t* row = block.data + static_cast<long>(y) * block.stride;
    std::array<std::uint32_t, C> acc{};
    std::uint32_t* out = totals;
    for (int c = 0; c < C; ++c) *out++ = 0;
    for (int i = 0; i < r; ++i)
      for (int c = 0; c < C; ++c) *out++ = acc[c] += row[c];
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) *out++ = acc[c] += row[x * C + c];
    const std::uint8_t* last = row + (w - 1) * C;
    for (int i = 0; i < r; ++i)
      for (int c = 0; c < C; ++c) *out++ = acc[c] += last[c];
    storeMeans(row, totals, totals + static_cast<std::size_t>(2 * r + 1) * C, w * C, inverse);
  }
}

// One box pass down the columns, all columns of a row at once.
void boxColumns(const PixelBlock& block, int r) {
  const int h = block.height;
  const std::size_t n = static_cast<std::size_t>(block.width) * block.channels;
  std::vector<std::uint8_t>& copy = scratchBytes();
  copy.resize(n * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(copy.data() + n * y, block.data + static_cast<long>(y) * block.stride, n);
  std::vector<std::uint32_t>& sums = scratchSums();
  sums.assign(n, 0);
  std::uint32_t* sum = sums.data();
  const auto srcRow = [&](int y) {
    return copy.data() + n * static_cast<std::size_t>(std::clamp(y, 0, h - 1));
  };
  {
    const std::uint8_t* first = srcRow(0);
    for (std::size_t i = 0; i < n; ++i) sum[i] = static_cast<std::uint32_t>(r + 1) * first[i];
    for (int k = 1; k <= r; ++k) {
      const std::uint8_t* row = srcRow(k);
      for (std::size_t i = 0; i < n; ++i) sum[i] += row[i];
    }
  }
  const std::uint32_t inverse = reciprocal(2 * r + 1);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = block.data + static_cast<long>(y) * block.stride;
    const std::uint8_t* add = srcRow(y + r + 1);
    const std::uint8_t* sub = srcRow(y - r);
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = static_cast<std::uint8_t>((sum[i] * inverse + kHalf) >> kShift);
      sum[i] += static_cast<std::uint32_t>(add[i]) - sub[i];
    }
  }
}

void boxRows(const PixelBlock& block, int r) {
  if (block.channels == 4)
    boxRows<4>(block, r);
  else
    boxRows<1>(block, r);
}

// Integer Gaussian weights summing to 2^16, from the centre outwards.
std::vector<std::uint32_t> gaussianWeights(double sigma) {
  const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<double> exact(radius + 1);
  double total = 0.0;
  for (int i = 0; i <= radius; ++i) {
    exact[i] = std::exp(-(i * i) / (2.0 * sigma * sigma));
    total += i == 0 ? exact[i] : 2.0 * exact[i];
  }
  std::vector<std::uint32_t> weights(radius + 1);
  std::uint32_t sum = 0;
  for (int i = 1; i <= radius; ++i) {
    weights[i] = static_cast<std::uint32_t>(std::lround(exact[i] / total * 65536.0));
    sum += 2 * weights[i];
  }
  weights[0] = 65536 - sum;
  return weights;
}

// The exact kernel, in fixed point, along rows then down columns.
void kernelBlur(const PixelBlock& block, const std::vector<std::uint32_t>& weights) {
  const int radius = static_cast<int>(weights.size()) - 1;
  const int w = block.width;
  const int h = block.height;
  const int C = block.channels;
  std::vector<std::uint8_t>& copy = scratchBytes();
  // Rows: each row padded with repeated edge pixels.
  copy.resize(static_cast<std::size_t>(w + 2 * radius) * C);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = block.data + static_cast<long>(y) * block.stride;
    for (int x = -radius; x < w + radius; ++x)
      std::memcpy(copy.data() + static_cast<std::size_t>(x + radius) * C, row + std::clamp(x, 0, w - 1) * C,
                  C);
    const std::uint8_t* centre = copy.data() + static_cast<std::size_t>(radius) * C;
    for (int i = 0; i < w * C; ++i) {
      std::uint32_t acc = weights[0] * centre[i];
      for (int k = 1; k <= radius; ++k) acc += weights[k] * (centre[i - k * C] + centre[i + k * C]);
      row[i] = static_cast<std::uint8_t>((acc + 32768) >> 16);
    }
  }
  // Columns.
  const std::size_t n = static_cast<std::size_t>(w) * C;
  copy.resize(n * h);
  for (int y = 0; y < h; ++y)
    std::memcpy(copy.data() + n * y, block.data + static_cast<long>(y) * block.stride, n);
  std::vector<std::uint32_t>& sums = scratchSums();
  sums.resize(n);
  std::uint32_t* acc = sums.data();
  const auto srcRow = [&](int y) {
    return copy.data() + n * static_cast<std::size_t>(std::clamp(y, 0, h - 1));
  };
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* mid = srcRow(y);
    for (std::size_t i = 0; i < n; ++i) acc[i] = weights[0] * mid[i];
    for (int k = 1; k <= radius; ++k) {
      const std::uint8_t* above = srcRow(y - k);
      const std::uint8_t* below = srcRow(y + k);
      const std::uint32_t weight = weights[k];
      for (std::size_t i = 0; i < n; ++i) acc[i] += weight * (above[i] + below[i]);
    }
    std::uint8_t* out = block.data + static_cast<long>(y) * block.stride;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((acc[i] + 32768) >> 16);
  }
}

bool usable(const PixelBlock& block) {
  return block.data != nullptr && block.width > 0 && block.height > 0 &&
         (block.channels == 1 || block.channels == 4);
}

}  // namespace

std::array<int, 3> boxRadii(double sigma) {
  constexpr int n = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m =
      (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
  const int lowerCount = static_cast<int>(std::lround(m));
  std::array<int, 3> radii{};
  for (int i = 0; i < n; ++i) radii[i] = ((i < lowerCount ? lower : upper) - 1) / 2;
  return radii;
}

void gaussianBlur(const PixelBlock& block, double sigma) {
  if (!usable(block) || !(sigma >= 0.3)) return;
  // Up to this width the exact kernel is cheap and the boxes would be
  // coarse.
  if (sigma <= 2.5) {
    kernelBlur(block, gaussianWeights(sigma));
    return;
  }
  const std::array<int, 3> radii = boxRadii(sigma);
  // The passes run on a copy padded with the repeated edge pixels as far as
  // their three radii reach, so that the block's edges are repeated once,
  // as a Gaussian over the edge-repeated block would see them, rather than
  // after each pass.
  const int pad = radii[0] + radii[1] + radii[2];
  const int C = block.channels;
  const int w = block.width + 2 * pad;
  const int h = block.height + 2 * pad;
  thread_local std::vector<std::uint8_t> padded;
  padded.resize(static_cast<std::size_t>(w) * h * C);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src =
        block.data + static_cast<long>(std::clamp(y - pad, 0, block.height - 1)) * block.stride;
    std::uint8_t* dst = padded.data() + static_cast<std::size_t>(y) * w * C;
    for (int x = 0; x < pad; ++x) std::memcpy(dst + x * C, src, C);
    std::memcpy(dst + pad * C, src, static_cast<std::size_t>(block.width) * C);
    for (int x = pad + block.width; x < w; ++x) std::memcpy(dst + x * C, src + (block.width - 1) * C, C);
  }
  const PixelBlock work{padded.data(), w, h, w * C, C};
  for (int r : radii)
    if (r > 0) boxRows(work, r);
  for (int r : radii)
    if (r > 0) boxColumns(work, r);
  for (int y = 0; y < block.height; ++y)
    std::memcpy(block.data + static_cast<long>(y) * block.stride,
                padded.data() + (static_cast<std::size_t>(y + pad) * w + pad) * C,
                static_cast<std::size_t>(block.width) * C);
}

void gaussianBlurNaive(const PixelBlock& block, double sigma) {
  if (!usable(block) || !(sigma >= 0.3)) return;
  const int radius = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
  std::vector<double> kernel(2 * radius + 1);
  double total = 0.0;
  for (int i = -radius; i <= radius; ++i)
    total += kernel[i + radius] = std::exp(-(i * i) / (2.0 * sigma * sigma));
  for (double& k : kernel) k /= total;
  const int w = block.width;
  const int h = block.height;
  const int C = block.channels;
  std::vector<double> work(static_cast<std::size_t>(w) * h * C);
  std::vector<double> pass(work.size());
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * C; ++i)
      work[static_cast<std::size_t>(y) * w * C + i] = block.data[static_cast<long>(y) * block.stride + i];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        double acc = 0.0;
        for (int k = -radius; k <= radius; ++k)
          acc += kernel[k + radius] *
                 work[(static_cast<std::size_t>(y) * w + std::clamp(x + k, 0, w - 1)) * C + c];
        pass[(static_cast<std::size_t>(y) * w + x) * C + c] = acc;
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        double acc = 0.0;
        for (int k = -radius; k <= radius; ++k)
          acc += kernel[k + radius] *
                 pass[(static_cast<std::size_t>(std::clamp(y + k, 0, h - 1)) * w + x) * C + c];
        block.data[static_cast<long>(y) * block.stride + x * C + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(acc), 0L, 255L));
      }
}

void horizontalMotionBlur(const PixelBlock& block, int radius) {
  if (!usable(block) || radius < 1) return;
  boxRows(block, radius);
}

void horizontalMotionBlurNaive(const PixelBlock& block, int radius) {
  if (!usable(block) || radius < 1) return;
  const int w = block.width;
  const int C = block.channels;
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(w) * C);
  for (int y = 0; y < block.height; ++y) {
    std::uint8_t* row = block.data + static_cast<long>(y) * block.stride;
    std::memcpy(copy.data(), row, copy.size());
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < C; ++c) {
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) sum += copy[std::clamp(x + k, 0, w - 1) * C + c];
        row[x * C + c] = static_cast<std::uint8_t>((sum + radius) / (2 * radius + 1));
      }
  }
}

}  // namespace korvane::render
