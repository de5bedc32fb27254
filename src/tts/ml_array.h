#pragma once

// Tensors of the speech engine and the toolbox that builds, converts and reads them.
//
// A Tensor is a shape, an element type and one block of dense row-major storage (the last
// dimension varies fastest). Copying a Tensor shares its storage; sharesStorageWith() tells
// whether two tensors are the same one. Sequences are [batch, time, channels].
//
// MLArrayUtil's operations are stateless and return new tensors, except ensureFloat32(), which
// returns its argument itself when it is already 32-bit float.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane::tts {

// Element types, with the raw values under which errors report them.
enum class DType : int {
  float32 = 65568,
  float16 = 65552,
  float64 = 65600,
  int32 = 131104,
};

std::size_t elementSize(DType type);
const char* dtypeName(DType type);  // "float32", "float16", "float64", "int32"

using Shape = std::vector<std::int64_t>;

// The number of elements of a shape (1 for the empty shape).
std::int64_t elementCount(const Shape& shape);
// "[1, 3, 2]".
std::string shapeText(const Shape& shape);

class Tensor {
 public:
  // An empty 32-bit float tensor of shape [0].
  Tensor();
  // A tensor of that shape and type, filled with zero bytes. Negative dimensions throw
  // std::invalid_argument.
  Tensor(DType type, Shape shape);

  DType dtype() const { return dtype_; }
  const Shape& shape() const { return shape_; }
  std::int64_t count() const { return count_; }
  std::size_t byteCount() const { return static_cast<std::size_t>(count_) * elementSize(dtype_); }

  std::byte* bytes() { return storage_->data(); }
  const std::byte* bytes() const { return storage_->data(); }

  // Typed views of the storage; each throws std::logic_error when the element type differs.
  std::span<float> f32();
  std::span<const float> f32() const;
  std::span<std::int32_t> i32();
  std::span<const std::int32_t> i32() const;
  std::span<double> f64();
  std::span<const double> f64() const;
  std::span<std::uint16_t> f16();  // raw half-precision bits
  std::span<const std::uint16_t> f16() const;

  bool sharesStorageWith(const Tensor& other) const { return storage_ == other.storage_; }

 private:
  template <class T>
  std::span<T> view(DType expected) const;

  DType dtype_ = DType::float32;
  Shape shape_;
  std::int64_t count_ = 0;
  std::shared_ptr<std::vector<std::byte>> storage_;
};

class MLArrayUtil {
 public:
  MLArrayUtil() = delete;

  // The tensor itself when it is 32-bit float; a converted copy of a 64-bit float tensor.
  // A 16-bit float tensor fails with DomainError(kTensorErrorDomain, 2,
  // "Float16 → Float32 conversion is not supported."); any other type with
  // code 1 and "unsupported tensor data type: " + the type's raw value.
  static Tensor ensureFloat32(const Tensor& tensor);

  static Tensor i32From(std::span<const std::int32_t> values);    // [1, n]
  static Tensor i32Vector(std::span<const std::int32_t> values);  // [n]
  static Tensor scalarF32(float value);                           // [1, 1, 1]
  static Tensor zerosF32(const Shape& shape);
  // `values` in order into a tensor of `shape`; their counts must agree (std::invalid_argument).
  static Tensor f32From(std::span<const float> values, const Shape& shape);

  // [B, Ta, D] and [B, Tb, D] → [B, Ta + Tb, D], spliced per batch row.
  static Tensor concatT(const Tensor& first, const Tensor& second);
  // [B, T, D], T ≥ 1 → [B, D]: the last time step of every batch row.
  static Tensor lastTokenHidden(const Tensor& sequence);

  // Every element in storage order.
  static std::vector<float> floats(const Tensor& tensor);
  static std::vector<std::int32_t> int32s(const Tensor& tensor);
};

}  // namespace korvane::tts
