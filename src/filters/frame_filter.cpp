#include "filters/frame_filter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::filters {

namespace {

// The segmenter sees pictures no larger than this on their longer side: it
// scales them to its own small input anyway.
constexpr int kSegmentationSide = 512;

int rotateCode(int clockwise) {
  switch (clockwise) {
    case 90:
      return cv::ROTATE_90_CLOCKWISE;
    case 180:
      return cv::ROTATE_180;
    case 270:
      return cv::ROTATE_90_COUNTERCLOCKWISE;
    default:
      return -1;
  }
}

}  // namespace

void monochrome(const cv::Mat& bgra, cv::Mat& out) {
  // B, G and R each become 0.0722 B + 0.7152 G + 0.2126 R.
  const cv::Matx44f luma(0.0722f, 0.7152f, 0.2126f, 0.0f,  //
                         0.0722f, 0.7152f, 0.2126f, 0.0f,  //
                         0.0722f, 0.7152f, 0.2126f, 0.0f,  //
                         0.0f, 0.0f, 0.0f, 1.0f);
  cv::transform(bgra, out, luma);
}

void blurBackground(const cv::Mat& bgra, double sigma, cv::Mat& out) {
  const cv::Size quarter(std::max(1, bgra.cols / 4), std::max(1, bgra.rows / 4));
  cv::Mat small;
  cv::resize(bgra, small, quarter, 0, 0, cv::INTER_AREA);
  const double s = sigma * quarter.width / bgra.cols;
  cv::GaussianBlur(small, small, cv::Size(), s, s, cv::BORDER_REFLECT101);
  cv::resize(small, out, bgra.size(), 0, 0, cv::INTER_LINEAR);
}

void blurPlane(const cv::Mat& plane, double sigma, cv::Mat& small, cv::Mat& out) {
  const cv::Size quarter(std::max(1, plane.cols / 4), std::max(1, plane.rows / 4));
  cv::resize(plane, small, quarter, 0, 0, cv::INTER_AREA);
  const double s = sigma * quarter.width / plane.cols;
  cv::GaussianBlur(small, small, cv::Size(), s, s, cv::BORDER_REFLECT101);
  cv::resize(small, out, plane.size(), 0, 0, cv::INTER_LINEAR);
}

namespace {

// p·m + b·(255 − m) ÷ 255, rounded: in 16 bits, as p·m + b·(255 − m) + 128
// is at most 65153.
inline std::uint8_t mix(std::uint8_t p, std::uint8_t b, std::uint8_t m) {
  const std::uint16_t w = m;
  const auto v = static_cast<std::uint16_t>(p * w + b * (255 - w) + 128);
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

#if defined(__SSE2__)
// The same for eight pixels widened to 16-bit lanes.
inline __m128i mix8(__m128i p, __m128i b, __m128i m) {
  const __m128i v = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(p, m), _mm_mullo_epi16(b, _mm_sub_epi16(_mm_set1_epi16(255), m))),
      _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
}
#endif

// One plane's rows mixed through a mask of the plane's size into `person`,
// sixteen pixels at a time where the processor has SSE2.
void blendPlane(std::uint8_t* person, int personStride, const std::uint8_t* background, int backgroundStride,
                const cv::Mat& mask) {
  for (int y = 0; y < mask.rows; ++y) {
    std::uint8_t* p = person + static_cast<std::ptrdiff_t>(y) * personStride;
    const std::uint8_t* b = background + static_cast<std::ptrdiff_t>(y) * backgroundStride;
    const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= mask.cols; x += 16) {
      const __m128i pp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
      const __m128i bb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
      const __m128i mm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
      const __m128i low =
          mix8(_mm_unpacklo_epi8(pp, zero), _mm_unpacklo_epi8(bb, zero), _mm_unpacklo_epi8(mm, zero));
      const __m128i high =
          mix8(_mm_unpackhi_epi8(pp, zero), _mm_unpackhi_epi8(bb, zero), _mm_unpackhi_epi8(mm, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < mask.cols; ++x) p[x] = mix(p[x], b[x], m[x]);
  }
}

}  // namespace

void blendPlanesThroughMask(media::YuvPicture& person, const media::YuvPicture& background,
                            const cv::Mat& mask, cv::Mat& chromaMask) {
  CV_Assert(mask.type() == CV_8U && mask.cols == person.width && mask.rows == person.height &&
            background.width == person.width && background.height == person.height);
  blendPlane(person.plane(0), person.strides[0], background.plane(0), background.strides[0], mask);
  cv::resize(mask, chromaMask, cv::Size(person.width / 2, person.height / 2), 0, 0, cv::INTER_AREA);
  for (int i = 1; i < 3; ++i)
    blendPlane(person.plane(i), person.strides[i], background.plane(i), background.strides[i], chromaMask);
}

void blendThroughMask(const cv::Mat& person, const cv::Mat& background, const cv::Mat& mask, cv::Mat& out) {
  CV_Assert(person.type() == CV_8UC4 && background.type() == CV_8UC4 && mask.type() == CV_8U &&
            person.size() == background.size() && person.size() == mask.size());
  out.create(person.size(), CV_8UC4);
  cv::parallel_for_(cv::Range(0, person.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const std::uint8_t* p = person.ptr<std::uint8_t>(y);
      const std::uint8_t* b = background.ptr<std::uint8_t>(y);
      const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
      std::uint8_t* o = out.ptr<std::uint8_t>(y);
      for (int x = 0; x < person.cols; ++x) {
        const std::uint32_t w = m[x];
        for (int c = 0; c < 4; ++c) {
          const std::uint32_t v = p[4 * x + c] * w + b[4 * x + c] * (255u - w) + 128u;
          o[4 * x + c] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);  // ÷ 255, rounded
        }
      }
    }
  });
}

cv::Mat aspectFill(const cv::Mat& image, cv::Size size) {
  if (image.cols <= 0 || image.rows <= 0 || size.width <= 0 || size.height <= 0) return image;
  const double scale =
      std::max(static_cast<double>(size.width) / image.cols, static_cast<double>(size.height) / image.rows);
  const cv::Size scaled(std::max(size.width, static_cast<int>(std::ceil(image.cols * scale - 1e-6))),
                        std::max(size.height, static_cast<int>(std::ceil(image.rows * scale - 1e-6))));
  cv::Mat resized;
  cv::resize(image, resized, scaled, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  const cv::Rect centre((scaled.width - size.width) / 2, (scaled.height - size.height) / 2, size.width,
                        size.height);
  return resized(centre).clone();
}

bool needsPerson(CameraFilter filter) {
  return filter == CameraFilter::removeBackground || filter == CameraFilter::blurBackground ||
         filter == CameraFilter::imageBackground;
}

PersonMasker::PersonMasker(Segmenter& segmenter, int rotation) : segmenter_(segmenter), rotation_(rotation) {}

void PersonMasker::mask(const cv::Mat& frame, cv::Mat& mask) {
  find(frame, maskSmall_);
  spread(maskSmall_, frame.size(), mask);
}

void PersonMasker::spread(const cv::Mat& small, cv::Size size, cv::Mat& mask) {
  cv::resize(small, mask, size, 0, 0, cv::INTER_LINEAR);
}

void PersonMasker::find(const cv::Mat& frame, cv::Mat& small) {
  CV_Assert(frame.type() == CV_8UC4);
  // An upright picture of at most about kSegmentationSide for the segmenter,
  // reduced by a whole factor that divides both sides where one does (the
  // fast path of area averaging); its mask is turned back and scaled over
  // the frame.
  const int least = (std::max(frame.cols, frame.rows) + kSegmentationSide - 1) / kSegmentationSide;
  int factor = least;
  while (factor < 2 * least && (frame.cols % factor != 0 || frame.rows % factor != 0)) ++factor;
  if (frame.cols % factor != 0 || frame.rows % factor != 0) factor = least;
  const cv::Mat* picture = &frame;
  if (factor > 1) {
    cv::resize(frame, small_, cv::Size(std::max(1, frame.cols / factor), std::max(1, frame.rows / factor)), 0,
               0, cv::INTER_AREA);
    picture = &small_;
  }
  const int turn = rotateCode(rotation_);
  if (turn >= 0) {
    cv::rotate(*picture, upright_, turn);
    picture = &upright_;
  }
  const cv::Mat found = segmenter_.personMask(*picture);
  if (found.type() != CV_32F || found.empty())
    throw std::runtime_error("The person segmentation gave no mask");
  const int back = rotateCode((360 - rotation_) % 360);
  if (back >= 0) {
    found.convertTo(upright_, CV_8U, 255.0);  // saturating: values outside 0…1 are clamped
    cv::rotate(upright_, small, back);
  } else {
    found.convertTo(small, CV_8U, 255.0);
  }
}

FrameFilter::FrameFilter(CameraFilter filter, cv::Mat background)
    : filter_(filter), background_(std::move(background)) {}

void FrameFilter::apply(const cv::Mat& frame, const cv::Mat& mask, cv::Mat& out) {
  CV_Assert(frame.type() == CV_8UC4);
  switch (filter_) {
    case CameraFilter::none:
      frame.copyTo(out);
      return;
    case CameraFilter::blackAndWhite:
      monochrome(frame, out);
      return;
    case CameraFilter::removeBackground:
      frame.copyTo(out);
      cv::insertChannel(mask, out, 3);
      return;
    case CameraFilter::blurBackground:
    case CameraFilter::imageBackground: {
      const cv::Mat* backdrop = &frame;  // no picture: the frame stands in (a run never gets here so)
      if (filter_ == CameraFilter::blurBackground) {
        blurBackground(frame, kBackgroundBlurSigma, backdrop_);
        backdrop = &backdrop_;
      } else if (!background_.empty()) {
        if (filled_.size() != frame.size()) filled_ = aspectFill(background_, frame.size());
        backdrop = &filled_;
      }
      blendThroughMask(frame, *backdrop, mask, out);
      return;
    }
  }
  frame.copyTo(out);
}

void FrameFilter::applyToYuv(const cv::Mat& frame, const cv::Mat& mask, media::YuvPicture& out) {
  CV_Assert(frame.type() == CV_8UC4 && frame.cols % 2 == 0 && frame.rows % 2 == 0);
  const auto bgra = [](const cv::Mat& picture) {
    return media::ImageView::bgra(picture.data, picture.cols, picture.rows,
                                  static_cast<int>(picture.step[0]));
  };
  const bool blurs = filter_ == CameraFilter::blurBackground;
  const bool fills = filter_ == CameraFilter::imageBackground && !background_.empty();
  if (!blurs && !fills) {
    apply(frame, mask, out_);
    media::convertBgraToYuv420(bgra(out_), out);
    return;
  }
  media::convertBgraToYuv420(bgra(frame), out);
  const media::YuvPicture* backdrop = &filledYuv_;
  if (blurs) {
    blurredYuv_.allocate(out.width, out.height);
    for (int i = 0; i < 3; ++i) {
      const int w = i == 0 ? out.width : out.width / 2, h = i == 0 ? out.height : out.height / 2;
      const cv::Mat plane(h, w, CV_8U, out.plane(i), static_cast<std::size_t>(out.strides[i]));
      cv::Mat blurred(h, w, CV_8U, blurredYuv_.plane(i), static_cast<std::size_t>(blurredYuv_.strides[i]));
      // The chroma planes are half the frame's size: so is the blur there.
      blurPlane(plane, kBackgroundBlurSigma * w / out.width, small_, blurred);
    }
    backdrop = &blurredYuv_;
  } else if (filled_.size() != frame.size() || filledYuv_.width != frame.cols ||
             filledYuv_.height != frame.rows) {
    filled_ = aspectFill(background_, frame.size());
    media::convertBgraToYuv420(bgra(filled_), filledYuv_);
  }
  blendPlanesThroughMask(out, *backdrop, mask, chromaMask_);
}

}  // namespace korvane::filters
