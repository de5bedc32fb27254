#pragma once

// What the speech engine's runtime module (korvane-speech.so, libtorch) offers the inference
// layer (ml_model.h), which loads it the first time a model is loaded or compiled. Failures
// inside the module come out as standard exceptions (std::runtime_error with the runtime's
// message, std::filesystem::filesystem_error); the inference layer turns them into its own.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tts/ml_array.h"

namespace korvane::tts {

// The version of this interface: changed with every change of the classes below.
inline constexpr int kInferenceEngineInterface = 1;

// One TorchScript module in memory; immutable, usable from several threads.
class LoadedModel {
 public:
  virtual ~LoadedModel() = default;
  virtual std::vector<std::string> inputNames() const = 0;
  virtual std::map<std::string, Tensor> predict(const std::map<std::string, Tensor>& inputs) const = 0;
};

class InferenceEngine {
 public:
  virtual ~InferenceEngine() = default;
  // Loads the model file; a file without a forward method fails.
  virtual std::unique_ptr<LoadedModel> load(const std::filesystem::path& file) const = 0;
  // Writes the model file `source` frozen and optimised for inference to `destination`.
  virtual void compile(const std::filesystem::path& source,
                       const std::filesystem::path& destination) const = 0;
};

}  // namespace korvane::tts
