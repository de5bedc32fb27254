#pragma once

// A reader of TensorFlow Lite model files: the operator codes, the tensors of
// the first subgraph with their shapes, types and constant data, and the
// operators with their inputs, outputs and options. It reads the flatbuffer
// directly (no schema compiler) and checks every offset against the file's
// size, so a damaged file fails with a ModelError instead of reading past it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::filters {

// A model file that cannot be read or converted.
class ModelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The element types of tensors (the file's numbering).
enum class TfliteType : int { float32 = 0, float16 = 1, int32 = 2, uint8 = 3, int64 = 4 };

// The built-in operators this reader is used with (the file's numbering).
namespace tflite_op {
inline constexpr int kAdd = 0;
inline constexpr int kAveragePool2d = 1;
inline constexpr int kConv2d = 3;
inline constexpr int kDepthwiseConv2d = 4;
inline constexpr int kDequantize = 6;
inline constexpr int kLogistic = 14;
inline constexpr int kMaxPool2d = 17;
inline constexpr int kMul = 18;
inline constexpr int kRelu = 19;
inline constexpr int kRelu6 = 21;
inline constexpr int kResizeBilinear = 23;
inline constexpr int kTanh = 28;
inline constexpr int kCustom = 32;
inline constexpr int kHardSwish = 117;
}  // namespace tflite_op

// One table of an operator's options: its fields read by number, each with
// the schema's default when the file leaves it out.
class TfliteOptions {
 public:
  TfliteOptions() = default;
  TfliteOptions(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t table);

  bool present() const { return bytes_ != nullptr; }
  std::int32_t intField(int field, std::int32_t fallback) const;
  std::int32_t byteField(int field, std::int32_t fallback) const;  // bytes, booleans and enumerations

 private:
  std::size_t fieldPosition(int field, std::size_t width) const;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::size_t table_ = 0;
};

struct TfliteTensor {
  std::vector<int> shape;
  TfliteType type = TfliteType::float32;
  std::string name;
  // The constant content (empty for the tensors computed by operators).
  std::span<const std::uint8_t> data;

  std::size_t elementCount() const;
  // The content as 32-bit floats (from float32 or float16 data).
  std::vector<float> floats() const;
  std::vector<std::int32_t> ints() const;
};

struct TfliteOperator {
  int code = 0;             // the built-in operator
  std::string customCode;   // for kCustom
  std::vector<int> inputs;  // -1 stands for an optional input left out
  std::vector<int> outputs;
  TfliteOptions options;
  std::span<const std::uint8_t> customOptions;
};

class TfliteModel {
 public:
  // Throws ModelError.
  static TfliteModel read(const std::filesystem::path& file);
  static TfliteModel parse(std::vector<std::uint8_t> bytes);

  const std::vector<TfliteTensor>& tensors() const { return tensors_; }
  const std::vector<TfliteOperator>& operators() const { return operators_; }
  const std::vector<int>& inputs() const { return inputs_; }
  const std::vector<int>& outputs() const { return outputs_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;  // the tensors' data points into it
  std::vector<TfliteTensor> tensors_;
  std::vector<TfliteOperator> operators_;
  std::vector<int> inputs_;
  std::vector<int> outputs_;
};

// IEEE half precision to single precision.
float halfToFloat(std::uint16_t half);

}  // namespace korvane::filters
