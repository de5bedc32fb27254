#include "tts/ml_model.h"

#include <atomic>
#include <chrono>

#include <torch/script.h>

#include <system_error>

#include "tts/errors.h"

namespace korvane::tts {

namespace fs = std::filesystem;

namespace {

// Runs a call into the runtime; its failures become DomainErrors of the inference domain, with the
// runtime's message less its stack trace. Our own errors and file-system errors pass unchanged.
template <class Call>
decltype(auto) runtimeCall(Call&& call) {
  try {
    return call();
  } catch (const DomainError&) {
    throw;
  } catch (const std::filesystem::filesystem_error&) {
    throw;
  } catch (const c10::Error& error) {
    throw DomainError(kInferenceErrorDomain, 0, error.what_without_backtrace());
  } catch (const std::exception& error) {
    throw DomainError(kInferenceErrorDomain, 0, error.what());
  }
}

c10::ScalarType scalarType(DType type) {
  switch (type) {
    case DType::float16:
      return c10::ScalarType::Half;
    case DType::float64:
      return c10::ScalarType::Double;
    case DType::int32:
      return c10::ScalarType::Int;
    case DType::float32:
      break;
  }
  return c10::ScalarType::Float;
}

// The output as one of our tensors, copied out of the runtime's storage.
Tensor fromTorch(const std::string& name, const at::Tensor& value) {
  DType type;
  switch (value.scalar_type()) {
    case c10::ScalarType::Float:
      type = DType::float32;
      break;
    case c10::ScalarType::Half:
      type = DType::float16;
      break;
    case c10::ScalarType::Double:
      type = DType::float64;
      break;
    case c10::ScalarType::Int:
      type = DType::int32;
      break;
    default:
      throw DomainError(kInferenceErrorDomain, 0,
                        "model output '" + name + "' has an unsupported element type: " +
                            std::string(c10::toString(value.scalar_type())));
  }
  Shape shape(value.sizes().begin(), value.sizes().end());
  Tensor tensor(type, std::move(shape));
  const at::Tensor dense = value.contiguous();
  if (tensor.byteCount() > 0) std::memcpy(tensor.bytes(), dense.data_ptr(), tensor.byteCount());
  return tensor;
}

}  // namespace

struct Model::Impl {
  fs::path location;
  // forward() only reads the module; the runtime allows concurrent calls of one module.
  mutable torch::jit::Module module;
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
  runtimeCall([&] {
    c10::InferenceMode inference;
    impl->module = torch::jit::load(file.string());
    impl->module.eval();
  });
  if (!impl->module.find_method("forward")) {
    throw DomainError(kInferenceErrorDomain, 0, "the model at " + file.string() + " has no forward method");
  }
  return std::shared_ptr<const Model>(new Model(std::move(impl)));
}

void Model::compile(const fs::path& package, const fs::path& destination) {
  const fs::path source = modelFile(package);
  fs::create_directories(destination);
  const fs::path target = destination / "model.pt";
  const fs::path partial = destination / "model.pt.partial";
  try {
    runtimeCall([&] {
      torch::jit::Module module = torch::jit::load(source.string());
      module.eval();
      torch::jit::Module optimised = torch::jit::optimize_for_inference(module);
      optimised.save(partial.string());
    });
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
  std::vector<std::string> names;
  const c10::FunctionSchema& schema = impl_->module.get_method("forward").function().getSchema();
  for (const c10::Argument& argument : schema.arguments()) {
    if (argument.name() != "self") names.push_back(argument.name());
  }
  return names;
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
  return runtimeCall([&] {
    c10::InferenceMode inference;
    std::unordered_map<std::string, c10::IValue> named;
    for (const auto& [name, tensor] : inputs) {
      std::vector<std::int64_t> sizes(tensor.shape().begin(), tensor.shape().end());
      // The runtime only reads the inputs; the tensors stay alive for the whole call.
      named.emplace(name, torch::from_blob(const_cast<std::byte*>(tensor.bytes()), sizes,
                                           torch::TensorOptions().dtype(scalarType(tensor.dtype()))));
    }
    c10::IValue result = impl_->module.get_method("forward")({}, named);
    if (!result.isGenericDict()) {
      throw DomainError(kInferenceErrorDomain, 0, "the model's forward returned no dictionary of outputs");
    }
    Features outputs;
    for (const auto& entry : result.toGenericDict()) {
      if (!entry.key().isString() || !entry.value().isTensor()) continue;
      const std::string name = entry.key().toStringRef();
      outputs.emplace(name, fromTorch(name, entry.value().toTensor()));
    }
    return outputs;
  });
}

}  // namespace korvane::tts
