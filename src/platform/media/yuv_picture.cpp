#include "platform/media/yuv_picture.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane::media {
namespace {

// BT.709 in limited range, in fixed point with 14 fractional bits: Y from one
// pixel, U and V from the sum of four (so 16 fractional bits there). The U and
// V rows add up to 0, so that grey stays neutral.
constexpr int kYr = 2991, kYg = 10064, kYb = 1016;
constexpr int kUr = -1649, kUg = -5547, kUb = 7196;
constexpr int kVr = 7196, kVg = -6536, kVb = -660;
constexpr int kYOffset = (16 << 14) + (1 << 13);
constexpr int kCOffset = (128 << 16) + (1 << 15);

int rowBytes(int width) {
  return (width + 63) / 64 * 64;
}

inline std::uint8_t lumaOf(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((kYr * p[2] + kYg * p[1] + kYb * p[0] + kYOffset) >> 14);
}

// Columns [from, width) of one row pair, a pixel at a time. A missing right
// column or bottom row repeats the last one.
void convertTail(const std::uint8_t* top, const std::uint8_t* bottom, bool twoRows, int from, int width,
                 std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
  for (int x = from; x < width; x += 2) {
    const int x1 = std::min(x + 1, width - 1);
    const std::uint8_t* p[4] = {top + 4 * x, top + 4 * x1, bottom + 4 * x, bottom + 4 * x1};
    yTop[x] = lumaOf(p[0]);
    if (x1 != x) yTop[x1] = lumaOf(p[1]);
    if (twoRows) {
      yBottom[x] = lumaOf(p[2]);
      if (x1 != x) yBottom[x1] = lumaOf(p[3]);
    }
    int b = 0, g = 0, r = 0;
    for (const std::uint8_t* q : p) {
      b += q[0];
      g += q[1];
      r += q[2];
    }
    u[x / 2] = static_cast<std::uint8_t>((kUr * r + kUg * g + kUb * b + kCOffset) >> 16);
    v[x / 2] = static_cast<std::uint8_t>((kVr * r + kVg * g + kVb * b + kCOffset) >> 16);
  }
}

#if defined(__SSE2__)
// Four BGRA pixels as (B, R) and (G, A) pairs of 16-bit lanes.
struct Pairs {
  __m128i br, ga;
};
inline Pairs pairsOf(const std::uint8_t* p) {
  const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return {_mm_and_si128(pixels, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(pixels, 8)};
}

inline __m128i lumaOf(const Pairs& p) {
  const __m128i br = _mm_madd_epi16(p.br, _mm_set_epi16(kYr, kYb, kYr, kYb, kYr, kYb, kYr, kYb));
  const __m128i ga = _mm_madd_epi16(p.ga, _mm_set_epi16(0, kYg, 0, kYg, 0, kYg, 0, kYg));
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(br, ga), _mm_set1_epi32(kYOffset)), 14);
}

// Sixteen pixels of two rows: 16 luma samples of each and 8 of U and V.
inline void convert16(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* yTop,
                      std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
  __m128i yt[4], yb[4], cu[4], cv[4];
  for (int k = 0; k < 4; ++k) {
    const Pairs a = pairsOf(top + 16 * k);
    const Pairs b = pairsOf(bottom + 16 * k);
    yt[k] = lumaOf(a);
    yb[k] = lumaOf(b);
    // The 2×2 sums land in the 32-bit lanes 0 and 2.
    __m128i br = _mm_add_epi16(a.br, b.br);
    __m128i ga = _mm_add_epi16(a.ga, b.ga);
    br = _mm_add_epi16(br, _mm_srli_si128(br, 4));
    ga = _mm_add_epi16(ga, _mm_srli_si128(ga, 4));
    const __m128i offset = _mm_set1_epi32(kCOffset);
    const __m128i uu =
        _mm_add_epi32(_mm_madd_epi16(br, _mm_set_epi16(kUr, kUb, kUr, kUb, kUr, kUb, kUr, kUb)),
                      _mm_madd_epi16(ga, _mm_set_epi16(0, kUg, 0, kUg, 0, kUg, 0, kUg)));
    const __m128i vv =
        _mm_add_epi32(_mm_madd_epi16(br, _mm_set_epi16(kVr, kVb, kVr, kVb, kVr, kVb, kVr, kVb)),
                      _mm_madd_epi16(ga, _mm_set_epi16(0, kVg, 0, kVg, 0, kVg, 0, kVg)));
    cu[k] = _mm_shuffle_epi32(_mm_srai_epi32(_mm_add_epi32(uu, offset), 16), _MM_SHUFFLE(3, 1, 2, 0));
    cv[k] = _mm_shuffle_epi32(_mm_srai_epi32(_mm_add_epi32(vv, offset), 16), _MM_SHUFFLE(3, 1, 2, 0));
  }
  const auto store16 = [](std::uint8_t* to, const __m128i* y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3])));
  };
  store16(yTop, yt);
  store16(yBottom, yb);
  const auto store8 = [](std::uint8_t* to, const __m128i* c) {
    const __m128i low = _mm_unpacklo_epi64(c[0], c[1]);
    const __m128i high = _mm_unpacklo_epi64(c[2], c[3]);
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(words, words));
  };
  store8(u, cu);
  store8(v, cv);
}
#endif

#if defined(__x86_64__)
// Stores 32 luma samples held as 32-bit lanes in four registers. Packing
// works within each 128-bit half: the four-pixel groups come out as
// 0 2 4 6 | 1 3 5 7 and are put back in order.
__attribute__((target("avx2"))) inline void storeLuma32(std::uint8_t* to, const __m256i* y) {
  const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(y[0], y[1]), _mm256_packs_epi32(y[2], y[3]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// Stores 16 chroma samples: each 128-bit half of the four registers holds two
// in its low 64 bits; packed, the pairs come out as 0 2 4 6 (first half) and
// 1 3 5 7 (second half), then are interleaved.
__attribute__((target("avx2"))) inline void storeChroma16(std::uint8_t* to, const __m256i* c) {
  const __m256i words =
      _mm256_packs_epi32(_mm256_unpacklo_epi64(c[0], c[1]), _mm256_unpacklo_epi64(c[2], c[3]));
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const __m128i halves =
      _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 4, 5, 0, 1, 4, 5)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(halves, _mm_srli_si128(halves, 8)));
}

// convert16's arithmetic on 32 pixels of two rows, in 256-bit registers: each
// 128-bit half works as convert16 does on four pixels, so the results are the
// same bytes.
__attribute__((target("avx2"))) void convert32(const std::uint8_t* top, const std::uint8_t* bottom,
                                               std::uint8_t* yTop, std::uint8_t* yBottom, std::uint8_t* u,
                                               std::uint8_t* v) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const auto pair = [](int high, int low16) {
    return static_cast<int>((static_cast<unsigned>(high) << 16) | static_cast<std::uint16_t>(low16));
  };
  const __m256i yBr = _mm256_set1_epi32(pair(kYr, kYb));
  const __m256i yGa = _mm256_set1_epi32(pair(0, kYg));
  const __m256i uBr = _mm256_set1_epi32(pair(kUr, kUb));
  const __m256i uGa = _mm256_set1_epi32(pair(0, kUg));
  const __m256i vBr = _mm256_set1_epi32(pair(kVr, kVb));
  const __m256i vGa = _mm256_set1_epi32(pair(0, kVg));
  const __m256i yOffset = _mm256_set1_epi32(kYOffset);
  const __m256i cOffset = _mm256_set1_epi32(kCOffset);
  __m256i yt[4], yb[4], cu[4], cv[4];
  for (int k = 0; k < 4; ++k) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 32 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 32 * k));
    const __m256i aBr = _mm256_and_si256(a, low), aGa = _mm256_srli_epi16(a, 8);
    const __m256i bBr = _mm256_and_si256(b, low), bGa = _mm256_srli_epi16(b, 8);
    yt[k] = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(aBr, yBr), _mm256_madd_epi16(aGa, yGa)), yOffset),
        14);
    yb[k] = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(bBr, yBr), _mm256_madd_epi16(bGa, yGa)), yOffset),
        14);
    // The 2×2 sums land in the 32-bit lanes 0 and 2 of each half.
    __m256i br = _mm256_add_epi16(aBr, bBr);
    __m256i ga = _mm256_add_epi16(aGa, bGa);
    br = _mm256_add_epi16(br, _mm256_srli_si256(br, 4));
    ga = _mm256_add_epi16(ga, _mm256_srli_si256(ga, 4));
    const __m256i uu = _mm256_add_epi32(_mm256_madd_epi16(br, uBr), _mm256_madd_epi16(ga, uGa));
    const __m256i vv = _mm256_add_epi32(_mm256_madd_epi16(br, vBr), _mm256_madd_epi16(ga, vGa));
    cu[k] =
        _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_add_epi32(uu, cOffset), 16), _MM_SHUFFLE(3, 1, 2, 0));
    cv[k] =
        _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_add_epi32(vv, cOffset), 16), _MM_SHUFFLE(3, 1, 2, 0));
  }
  storeLuma32(yTop, yt);
  storeLuma32(yBottom, yb);
  storeChroma16(u, cu);
  storeChroma16(v, cv);
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

namespace detail {

bool yuvKernelSupported(YuvKernel kernel) {
  switch (kernel) {
    case YuvKernel::portable:
      return true;
    case YuvKernel::sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case YuvKernel::avx2:
#if defined(__x86_64__)
      return hasAvx2();
#else
      return false;
#endif
  }
  return false;
}

}  // namespace detail

void YuvPicture::allocate(int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
  const int chromaWidth = (newWidth + 1) / 2;
  const int chromaHeight = (newHeight + 1) / 2;
  strides[0] = rowBytes(newWidth);
  strides[1] = strides[2] = rowBytes(chromaWidth);
  offsets_[0] = 0;
  offsets_[1] = static_cast<std::size_t>(strides[0]) * static_cast<std::size_t>(newHeight);
  offsets_[2] = offsets_[1] + static_cast<std::size_t>(strides[1]) * static_cast<std::size_t>(chromaHeight);
  pixels.resize(offsets_[2] + static_cast<std::size_t>(strides[2]) * static_cast<std::size_t>(chromaHeight));
}

std::uint8_t* YuvPicture::plane(int index) {
  return pixels.data() + offsets_[index];
}

const std::uint8_t* YuvPicture::plane(int index) const {
  return pixels.data() + offsets_[index];
}

ImageView YuvPicture::view() const {
  ImageView view;
  view.format = ImageView::Format::yuv420p;
  view.width = width;
  view.height = height;
  for (int i = 0; i < 3; ++i) {
    view.planes[i] = plane(i);
    view.strides[i] = strides[i];
  }
  return view;
}

void convertBgraToYuv420(const ImageView& bgra, YuvPicture& target) {
  detail::convertBgraToYuv420(bgra, target,
                              detail::yuvKernelSupported(detail::YuvKernel::avx2) ? detail::YuvKernel::avx2
                                                                                  : detail::YuvKernel::sse2);
}

void detail::convertBgraToYuv420(const ImageView& bgra, YuvPicture& target, YuvKernel kernel) {
  if (!yuvKernelSupported(kernel)) kernel = YuvKernel::portable;
  if (target.width != bgra.width || target.height != bgra.height || target.pixels.empty())
    target.allocate(bgra.width, bgra.height);
  const int width = bgra.width;
  for (int y = 0; y < bgra.height; y += 2) {
    const bool twoRows = y + 1 < bgra.height;
    const std::uint8_t* top = bgra.planes[0] + static_cast<std::ptrdiff_t>(y) * bgra.strides[0];
    const std::uint8_t* bottom = twoRows ? top + bgra.strides[0] : top;
    std::uint8_t* yTop = target.plane(0) + static_cast<std::ptrdiff_t>(y) * target.strides[0];
    std::uint8_t* yBottom = twoRows ? yTop + target.strides[0] : yTop;
    std::uint8_t* u = target.plane(1) + static_cast<std::ptrdiff_t>(y / 2) * target.strides[1];
    std::uint8_t* v = target.plane(2) + static_cast<std::ptrdiff_t>(y / 2) * target.strides[2];
    int x = 0;
    if (twoRows) {
#if defined(__x86_64__)
      if (kernel == YuvKernel::avx2) {
        for (; x + 32 <= width; x += 32)
          convert32(top + 4 * x, bottom + 4 * x, yTop + x, yBottom + x, u + x / 2, v + x / 2);
      }
#endif
#if defined(__SSE2__)
      if (kernel != YuvKernel::portable) {
        for (; x + 16 <= width; x += 16)
          convert16(top + 4 * x, bottom + 4 * x, yTop + x, yBottom + x, u + x / 2, v + x / 2);
      }
#endif
    }
    convertTail(top, bottom, twoRows, x, width, yTop, yBottom, u, v);
  }
}

}  // namespace korvane::media
