#include "tts/ml_model.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "modules/module_loader.h"
#include "tts/errors.h"
#include "tts/inference_engine.h"

namespace korvane::tts {

namespace fs = std::filesystem;

namespace {

// The runtime's module (korvane-speech.so), loaded the first time a model is; its failure to
// load is an error of the inference domain with the loader's text.
const InferenceEngine& engine() {
  const modules::LoadedModule module = modules::load(
      {"speech", "The speech engine", "libtorch1.13 libopenblas0-pthread", kInferenceEngineInterface});
  if (!module) throw DomainError(kInferenceErrorDomain, 0, module.error);
  return module.as<InferenceEngine>();
}

// Runs a call into the runtime; its failures become DomainErrors of the inference domain. Our own
// errors and file-system errors pass unchanged.
template <class Call>
decltype(auto) runtimeCall(Call&& call) {
  try {
    return call();
  } catch (const DomainError&) {
    throw;
  } catch (const std::filesystem::filesystem_error&) {
    throw;
  } catch (const std::exception& error) {
    throw DomainError(kInferenceErrorDomain, 0, error.what());
  }
}

}  // namespace

struct Model::Impl {
  fs::path location;
  std::unique_ptr<LoadedModel> loaded;
};

Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Model::~Model() = default;

fs::path Model::modelFile(const fs::path& location) {
  std::error_code error;
  if (fs::is_directory(location, error)) return location / "model.pt";
  return location;
}

std::shared_ptr<const Model> Model::load(const fs::path& location) {
  auto impl = std::make_unique<Impl>();
  impl->location = location;
  const fs::path file = modelFile(location);
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    throw DomainError(kInferenceErrorDomain, 0, "no model file at " + file.string());
  }
  impl->loaded = runtimeCall([&] { return engine().load(file); });
  return std::shared_ptr<const Model>(new Model(std::move(impl)));
}

void Model::compile(const fs::path& package, const fs::path& destination) {
  const fs::path source = modelFile(package);
  const InferenceEngine& runtime = runtimeCall([]() -> const InferenceEngine& { return engine(); });
  fs::create_directories(destination);
  const fs::path target = destination / "model.pt";
  const fs::path partial = destination / "model.pt.partial";
  try {
    runtimeCall([&] { runtime.compile(source, partial); });
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
  fs::rename(partial, target);
}

const fs::path& Model::location() const {
  return impl_->location;
}

std::vector<std::string> Model::inputNames() const {
  return runtimeCall([&] { return impl_->loaded->inputNames(); });
}

namespace {
std::atomic<std::int64_t> predictionNanoseconds{0};
}

std::chrono::nanoseconds Model::totalPredictionTime() {
  return std::chrono::nanoseconds(predictionNanoseconds.load(std::memory_order_relaxed));
}

Features Model::predict(const Features& inputs) const {
  const auto start = std::chrono::steady_clock::now();
  struct Count {
    std::chrono::steady_clock::time_point start;
    ~Count() {
      predictionNanoseconds.fetch_add(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
              .count(),
          std::memory_order_relaxed);
    }
  } count{start};
  return runtimeCall([&] { return impl_->loaded->predict(inputs); });
}

}  // namespace korvane::tts
