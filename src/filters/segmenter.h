#pragma once

#include <opencv2/core/mat.hpp>

namespace korvane::filters {

// Finds the person in a picture.
class Segmenter {
 public:
  virtual ~Segmenter() = default;

  // How surely each place of an upright 8-bit BGRA picture shows a person:
  // a one-channel 32-bit float picture of values 0 (background) to 1
  // (person), of the segmenter's own size, which the caller scales over the
  // picture. Throws on failure.
  virtual cv::Mat personMask(const cv::Mat& bgra) = 0;
};

}  // namespace korvane::filters
