#include "tts/ml_array.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "tts/errors.h"

namespace korvane::tts {

std::size_t elementSize(DType type) {
  switch (type) {
    case DType::float16:
      return 2;
    case DType::float64:
      return 8;
    case DType::float32:
    case DType::int32:
      break;
  }
  return 4;
}

const char* dtypeName(DType type) {
  switch (type) {
    case DType::float16:
      return "float16";
    case DType::float64:
      return "float64";
    case DType::int32:
      return "int32";
    case DType::float32:
      break;
  }
  return "float32";
}

std::int64_t elementCount(const Shape& shape) {
  std::int64_t count = 1;
  for (std::int64_t dimension : shape) {
    if (dimension < 0) throw std::invalid_argument("negative tensor dimension in " + shapeText(shape));
    if (dimension != 0 && count > std::numeric_limits<std::int64_t>::max() / dimension) {
      throw std::invalid_argument("tensor shape too large: " + shapeText(shape));
    }
    count *= dimension;
  }
  return count;
}

std::string shapeText(const Shape& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

Tensor::Tensor() : Tensor(DType::float32, Shape{0}) {}

Tensor::Tensor(DType type, Shape shape)
    : dtype_(type), shape_(std::move(shape)), count_(elementCount(shape_)) {
  storage_ = std::make_shared<std::vector<std::byte>>(byteCount());
}

template <class T>
std::span<T> Tensor::view(DType expected) const {
  if (dtype_ != expected) {
    throw std::logic_error(std::string("tensor holds ") + dtypeName(dtype_) + ", not " + dtypeName(expected));
  }
  // The storage is a vector of bytes from operator new, aligned for any element type.
  return std::span<T>(reinterpret_cast<T*>(storage_->data()), static_cast<std::size_t>(count_));
}

std::span<float> Tensor::f32() {
  return view<float>(DType::float32);
}
std::span<const float> Tensor::f32() const {
  return view<const float>(DType::float32);
}
std::span<std::int32_t> Tensor::i32() {
  return view<std::int32_t>(DType::int32);
}
std::span<const std::int32_t> Tensor::i32() const {
  return view<const std::int32_t>(DType::int32);
}
std::span<double> Tensor::f64() {
  return view<double>(DType::float64);
}
std::span<const double> Tensor::f64() const {
  return view<const double>(DType::float64);
}
std::span<std::uint16_t> Tensor::f16() {
  return view<std::uint16_t>(DType::float16);
}
std::span<const std::uint16_t> Tensor::f16() const {
  return view<const std::uint16_t>(DType::float16);
}

Tensor MLArrayUtil::ensureFloat32(const Tensor& tensor) {
  switch (tensor.dtype()) {
    case DType::float32:
      return tensor;
    case DType::float16:
      throw DomainError(kTensorErrorDomain, 2, "Float16 → Float32 conversion is not supported.");
    case DType::float64: {
      Tensor converted(DType::float32, tensor.shape());
      std::span<const double> from = tensor.f64();
      std::span<float> to = converted.f32();
      for (std::size_t i = 0; i < from.size(); ++i) to[i] = static_cast<float>(from[i]);
      return converted;
    }
    case DType::int32:
      break;
  }
  throw DomainError(kTensorErrorDomain, 1,
                    "unsupported tensor data type: " + std::to_string(static_cast<int>(tensor.dtype())));
}

Tensor MLArrayUtil::i32From(std::span<const std::int32_t> values) {
  Tensor tensor(DType::int32, {1, static_cast<std::int64_t>(values.size())});
  std::ranges::copy(values, tensor.i32().begin());
  return tensor;
}

Tensor MLArrayUtil::i32Vector(std::span<const std::int32_t> values) {
  Tensor tensor(DType::int32, {static_cast<std::int64_t>(values.size())});
  std::ranges::copy(values, tensor.i32().begin());
  return tensor;
}

Tensor MLArrayUtil::scalarF32(float value) {
  Tensor tensor(DType::float32, {1, 1, 1});
  tensor.f32()[0] = value;
  return tensor;
}

Tensor MLArrayUtil::zerosF32(const Shape& shape) {
  return Tensor(DType::float32, shape);
}

Tensor MLArrayUtil::f32From(std::span<const float> values, const Shape& shape) {
  Tensor tensor(DType::float32, shape);
  if (static_cast<std::size_t>(tensor.count()) != values.size()) {
    throw std::invalid_argument("f32From: " + std::to_string(values.size()) +
                                " values do not fill the shape " + shapeText(shape));
  }
  std::ranges::copy(values, tensor.f32().begin());
  return tensor;
}

Tensor MLArrayUtil::concatT(const Tensor& first, const Tensor& second) {
  const Shape& a = first.shape();
  const Shape& b = second.shape();
  if (a.size() != 3 || b.size() != 3 || a[0] != b[0] || a[2] != b[2]) {
    throw std::invalid_argument("concatT: cannot splice " + shapeText(a) + " and " + shapeText(b));
  }
  std::span<const float> from1 = first.f32();
  std::span<const float> from2 = second.f32();
  const std::int64_t batch = a[0];
  const std::int64_t row1 = a[1] * a[2];
  const std::int64_t row2 = b[1] * b[2];
  Tensor result(DType::float32, {batch, a[1] + b[1], a[2]});
  std::span<float> to = result.f32();
  for (std::int64_t row = 0; row < batch; ++row) {
    float* out = to.data() + row * (row1 + row2);
    std::copy_n(from1.data() + row * row1, row1, out);
    std::copy_n(from2.data() + row * row2, row2, out + row1);
  }
  return result;
}

Tensor MLArrayUtil::lastTokenHidden(const Tensor& sequence) {
  const Shape& shape = sequence.shape();
  if (shape.size() != 3 || shape[1] < 1) {
    throw std::invalid_argument("lastTokenHidden: expected [B, T ≥ 1, D], got " + shapeText(shape));
  }
  const std::int64_t batch = shape[0];
  const std::int64_t steps = shape[1];
  const std::int64_t width = shape[2];
  std::span<const float> from = sequence.f32();
  Tensor result(DType::float32, {batch, width});
  std::span<float> to = result.f32();
  for (std::int64_t row = 0; row < batch; ++row) {
    std::copy_n(from.data() + (row * steps + steps - 1) * width, width, to.data() + row * width);
  }
  return result;
}

std::vector<float> MLArrayUtil::floats(const Tensor& tensor) {
  std::span<const float> values = tensor.f32();
  return {values.begin(), values.end()};
}

std::vector<std::int32_t> MLArrayUtil::int32s(const Tensor& tensor) {
  std::span<const std::int32_t> values = tensor.i32();
  return {values.begin(), values.end()};
}

}  // namespace korvane::tts
