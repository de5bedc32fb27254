#include "filters/frame_filter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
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

FrameFilter::FrameFilter(CameraFilter filter, Segmenter* segmenter, cv::Mat background, int rotation)
    : filter_(filter), segmenter_(segmenter), background_(std::move(background)), rotation_(rotation) {}

void FrameFilter::personMask(const cv::Mat& frame) {
  // An upright picture of at most kSegmentationSide for the segmenter; its
  // mask is turned back and scaled over the frame.
  const double shrink =
      std::min(1.0, static_cast<double>(kSegmentationSide) / std::max(frame.cols, frame.rows));
  const cv::Mat* picture = &frame;
  if (shrink < 1.0) {
    cv::resize(frame, small_,
               cv::Size(std::max(1, static_cast<int>(frame.cols * shrink)),
                        std::max(1, static_cast<int>(frame.rows * shrink))),
               0, 0, cv::INTER_AREA);
    picture = &small_;
  }
  const int turn = rotateCode(rotation_);
  if (turn >= 0) {
    cv::rotate(*picture, upright_, turn);
    picture = &upright_;
  }
  cv::Mat mask = segmenter_->personMask(*picture);
  if (mask.type() != CV_32F || mask.empty()) throw std::runtime_error("The person segmentation gave no mask");
  cv::min(cv::max(mask, 0.0), 1.0, mask);
  const int back = rotateCode((360 - rotation_) % 360);
  if (back >= 0) cv::rotate(mask, mask, back);
  cv::resize(mask, mask_, frame.size(), 0, 0, cv::INTER_LINEAR);
}

void FrameFilter::apply(const cv::Mat& frame, cv::Mat& out) {
  CV_Assert(frame.type() == CV_8UC4);
  switch (filter_) {
    case CameraFilter::none:
      frame.copyTo(out);
      return;
    case CameraFilter::blackAndWhite:
      monochrome(frame, out);
      return;
    case CameraFilter::removeBackground: {
      personMask(frame);
      mask_.convertTo(alpha_, CV_8U, 255.0);
      frame.copyTo(out);
      cv::insertChannel(alpha_, out, 3);
      return;
    }
    case CameraFilter::blurBackground:
    case CameraFilter::imageBackground: {
      personMask(frame);
      const cv::Mat* backdrop = &frame;  // no picture: the frame stands in (a run never gets here so)
      if (filter_ == CameraFilter::blurBackground) {
        blurBackground(frame, kBackgroundBlurSigma, backdrop_);
        backdrop = &backdrop_;
      } else if (!background_.empty()) {
        if (filled_.size() != frame.size()) filled_ = aspectFill(background_, frame.size());
        backdrop = &filled_;
      }
      cv::subtract(cv::Scalar::all(1.0), mask_, inverse_);
      cv::blendLinear(frame, *backdrop, mask_, inverse_, out);
      return;
    }
  }
  frame.copyTo(out);
}

}  // namespace korvane::filters
