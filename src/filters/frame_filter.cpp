#include "filters/frame_filter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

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

void PersonMasker::between(const cv::Mat& before, const cv::Mat& after, cv::Mat& mask) {
  CV_Assert(before.type() == CV_8U && after.type() == CV_8U && before.size() == after.size());
  mask.create(before.size(), CV_8U);
  for (int y = 0; y < before.rows; ++y) {
    const std::uint8_t* a = before.ptr<std::uint8_t>(y);
    const std::uint8_t* b = after.ptr<std::uint8_t>(y);
    std::uint8_t* m = mask.ptr<std::uint8_t>(y);
    for (int x = 0; x < before.cols; ++x) m[x] = static_cast<std::uint8_t>((a[x] + b[x] + 1) >> 1);
  }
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

}  // namespace korvane::filters
