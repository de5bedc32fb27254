#include "filters/selfie_segmenter.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <system_error>

#include "filters/onnx_conversion.h"
#include "filters/tflite_model.h"

#ifndef KORVANE_SOURCE_DATA_DIR
#define KORVANE_SOURCE_DATA_DIR ""
#endif

namespace korvane::filters {

namespace fs = std::filesystem;

SelfieSegmenter::SelfieSegmenter(const fs::path& model) {
  if (model.empty())
    throw ModelError("The person segmentation model is not installed (run scripts/install-deps)");
  const TfliteModel tflite = TfliteModel::read(model);
  const std::vector<int>& shape =
      tflite.tensors().at(static_cast<std::size_t>(tflite.inputs().front())).shape;
  if (shape.size() != 4 || shape[0] != 1 || shape[3] != 3 || shape[1] < 1 || shape[2] < 1)
    throw ModelError("The segmentation model does not take one RGB picture");
  inputSize_ = cv::Size(shape[2], shape[1]);
  const OnnxModel onnx = convertToOnnx(tflite);
  inputName_ = onnx.inputName;
  try {
    net_ = cv::dnn::readNetFromONNX(onnx.serialized.data(), onnx.serialized.size());
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  } catch (const cv::Exception& e) {
    throw ModelError(std::string("The segmentation model cannot be loaded: ") + e.what());
  }
  if (net_.empty()) throw ModelError("The segmentation model cannot be loaded");
}

cv::Mat SelfieSegmenter::personMask(const cv::Mat& bgra) {
  CV_Assert(bgra.type() == CV_8UC4 && !bgra.empty());
  // The model sees the whole picture squeezed to its square input, RGB in
  // 0…1. Areas are averaged only when shrinking much: a picture that is at
  // most twice the input's size is sampled (fast, and alike to the eye of
  // the model).
  const bool shrinksMuch = bgra.cols > 2 * inputSize_.width || bgra.rows > 2 * inputSize_.height;
  cv::resize(bgra, small_, inputSize_, 0, 0, shrinksMuch ? cv::INTER_AREA : cv::INTER_LINEAR);
  cv::cvtColor(small_, rgb_, cv::COLOR_BGRA2RGB);
  cv::dnn::blobFromImage(rgb_, blob_, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
  net_.setInput(blob_, inputName_);
  const cv::Mat out = net_.forward();
  if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1)
    throw ModelError("The segmentation model gave no mask");
  return cv::Mat(out.size[2], out.size[3], CV_32F, const_cast<float*>(out.ptr<float>())).clone();
}

fs::path SelfieSegmenter::installedModel() {
  std::vector<fs::path> candidates;
  if (const char* folder = std::getenv("KORVANE_MODELS"); folder && *folder) candidates.emplace_back(folder);
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(program.parent_path().parent_path() / "share" / "korvane" / "models");
  if (*KORVANE_SOURCE_DATA_DIR) candidates.push_back(fs::path(KORVANE_SOURCE_DATA_DIR) / "models");
  for (const fs::path& folder : candidates) {
    const fs::path file = folder / kModelFileName;
    if (fs::is_regular_file(file, ec)) return file;
  }
  return {};
}

}  // namespace korvane::filters
