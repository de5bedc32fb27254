#pragma once

#include <opencv2/dnn.hpp>

#include <filesystem>
#include <string>

#include "filters/segmenter.h"

namespace korvane::filters {

// The selfie segmentation model (a 256×256 RGB picture in, a mask of the same
// size out), read from its TensorFlow Lite file, converted to ONNX in memory
// and run by OpenCV's dnn module on the processor.
class SelfieSegmenter final : public Segmenter {
 public:
  static constexpr const char* kModelFileName = "selfie_segmentation.tflite";

  // Loads and converts the model file. Throws ModelError.
  explicit SelfieSegmenter(const std::filesystem::path& model);

  cv::Mat personMask(const cv::Mat& bgra) override;

  // The installed model file: in $KORVANE_MODELS when set, else in the
  // "share/korvane/models" folder beside the program's folder, else in the
  // source tree's "data/models" (where scripts/install-deps puts it for the
  // build tree). The first candidate that exists; empty when none does.
  static std::filesystem::path installedModel();

 private:
  cv::dnn::Net net_;
  cv::Size inputSize_;
  std::string inputName_;
  cv::Mat small_;
  cv::Mat rgb_;
  cv::Mat blob_;
};

}  // namespace korvane::filters
