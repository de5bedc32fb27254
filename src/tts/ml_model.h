#pragma once

// The inference layer: one loaded model of the speech engine, run with named tensors.
//
// A model is a TorchScript module whose `forward` takes named tensor arguments and returns a
// dictionary of named output tensors. On disk it is a file "model.pt", alone or inside a model
// folder: a package "<name>.mlpackage" as downloaded, or its compiled form "<name>.mlmodelc",
// which compile() makes (the module frozen and optimised for inference).
//
// Loading is done once and the model kept: a Model is immutable and may be used from several
// threads. Every call runs in the runtime's inference mode. Predictions are synchronous and take
// as long as the model needs, so they belong on a worker thread (a job), never the GUI thread.
//
// Failures of the runtime (a file that is not a model, a refused prediction, a wrong input
// name) are DomainError(kInferenceErrorDomain, 0, the runtime's message).

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tts/ml_array.h"

namespace korvane::tts {

// Named tensors: a model's inputs or outputs.
using Features = std::map<std::string, Tensor>;

class Model {
 public:
  // The model file of a location: the location itself when it is a file, else its "model.pt".
  static std::filesystem::path modelFile(const std::filesystem::path& location);

  // Loads the model at a location (file or model folder).
  static std::shared_ptr<const Model> load(const std::filesystem::path& location);

  // Compiles the model at `package` into the folder `destination` (created; its model.pt is
  // written whole before it is renamed into place).
  static void compile(const std::filesystem::path& package, const std::filesystem::path& destination);

  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Where the model was loaded from.
  const std::filesystem::path& location() const;

  // The names of forward's arguments, in order.
  std::vector<std::string> inputNames() const;

  // One prediction. Inputs are 32-bit float or 32-bit integer tensors (any DType is handed
  // over); outputs keep the element type the model returned (float32, float16, float64 or
  // int32); an output of another element type, or a forward that returns no dictionary of
  // tensors, fails. Entries of the dictionary that are not tensors are left out.
  Features predict(const Features& inputs) const;

  // The time that every model of the process has spent in predict() so far, for the
  // benchmarks that tell the engine's own cost from the models'.
  static std::chrono::nanoseconds totalPredictionTime();

 private:
  struct Impl;
  explicit Model(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::tts
