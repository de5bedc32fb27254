// The speech engine's runtime: TorchScript models loaded and run by libtorch.

// The runtime's value type first: libtorch 1.13's own headers reach ATen/core/List.h, whose inline
// code keeps a std::vector<c10::IValue>, while c10::IValue is only declared, and clang compiling C++20
// (where vector's members are constexpr and instantiated at once) refuses them; ivalue.h defines the
// type before it includes List.h.
#include <ATen/core/ivalue.h>
#include <torch/script.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "modules/module_loader.h"
#include "tts/inference_engine.h"

namespace korvane::tts {

namespace {

namespace fs = std::filesystem;

// Runs a call into the runtime; its failures become runtime_errors with the runtime's message less
// its stack trace. File-system errors and our own runtime_errors pass unchanged.
template <class Call>
decltype(auto) runtimeCall(Call&& call) {
  try {
    return call();
  } catch (const c10::Error& error) {
    throw std::runtime_error(error.what_without_backtrace());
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
      throw std::runtime_error("model output '" + name + "' has an unsupported element type: " +
                               std::string(c10::toString(value.scalar_type())));
  }
  Shape shape(value.sizes().begin(), value.sizes().end());
  Tensor tensor(type, std::move(shape));
  const at::Tensor dense = value.contiguous();
  if (tensor.byteCount() > 0) std::memcpy(tensor.bytes(), dense.data_ptr(), tensor.byteCount());
  return tensor;
}

class TorchModel final : public LoadedModel {
 public:
  explicit TorchModel(torch::jit::Module module) : module_(std::move(module)) {}

  std::vector<std::string> inputNames() const override {
    std::vector<std::string> names;
    const c10::FunctionSchema& schema = module_.get_method("forward").function().getSchema();
    for (const c10::Argument& argument : schema.arguments()) {
      if (argument.name() != "self") names.push_back(argument.name());
    }
    return names;
  }

  std::map<std::string, Tensor> predict(const std::map<std::string, Tensor>& inputs) const override {
    return runtimeCall([&] {
      c10::InferenceMode inference;
      std::unordered_map<std::string, c10::IValue> named;
      for (const auto& [name, tensor] : inputs) {
        std::vector<std::int64_t> sizes(tensor.shape().begin(), tensor.shape().end());
        // The runtime only reads the inputs; the tensors stay alive for the whole call.
        named.emplace(name, torch::from_blob(const_cast<std::byte*>(tensor.bytes()), sizes,
                                             torch::TensorOptions().dtype(scalarType(tensor.dtype()))));
      }
      c10::IValue result = module_.get_method("forward")({}, named);
      if (!result.isGenericDict())
        throw std::runtime_error("the model's forward returned no dictionary of outputs");
      std::map<std::string, Tensor> outputs;
      for (const auto& entry : result.toGenericDict()) {
        if (!entry.key().isString() || !entry.value().isTensor()) continue;
        const std::string name = entry.key().toStringRef();
        outputs.emplace(name, fromTorch(name, entry.value().toTensor()));
      }
      return outputs;
    });
  }

 private:
  // forward() only reads the module; the runtime allows concurrent calls of one module.
  mutable torch::jit::Module module_;
};

class TorchEngine final : public InferenceEngine {
 public:
  std::unique_ptr<LoadedModel> load(const fs::path& file) const override {
    torch::jit::Module module = runtimeCall([&] {
      c10::InferenceMode inference;
      torch::jit::Module loaded = torch::jit::load(file.string());
      loaded.eval();
      return loaded;
    });
    if (!module.find_method("forward")) {
      throw std::runtime_error("the model at " + file.string() + " has no forward method");
    }
    return std::make_unique<TorchModel>(std::move(module));
  }

  void compile(const fs::path& source, const fs::path& destination) const override {
    runtimeCall([&] {
      torch::jit::Module module = torch::jit::load(source.string());
      module.eval();
      torch::jit::Module optimised = torch::jit::optimize_for_inference(module);
      optimised.save(destination.string());
    });
  }
};

}  // namespace

}  // namespace korvane::tts

KORVANE_MODULE_ENTRY {
  static const korvane::tts::TorchEngine engine;
  static const korvane::modules::ModuleEntry entry{"speech", korvane::modules::korvaneVersion(),
                                                   korvane::tts::kInferenceEngineInterface, &engine};
  return &entry;
}
