#include "filters/tflite_model.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <limits>

namespace korvane::filters {

namespace {

// The tables and fields of the model file that are read (field numbers of
// the TensorFlow Lite schema).
namespace field {
constexpr int kModelOperatorCodes = 1;
constexpr int kModelSubgraphs = 2;
constexpr int kModelBuffers = 4;
constexpr int kCodeDeprecatedBuiltin = 0;
constexpr int kCodeCustom = 1;
constexpr int kCodeBuiltin = 3;
constexpr int kSubgraphTensors = 0;
constexpr int kSubgraphInputs = 1;
constexpr int kSubgraphOutputs = 2;
constexpr int kSubgraphOperators = 3;
constexpr int kTensorShape = 0;
constexpr int kTensorType = 1;
constexpr int kTensorBuffer = 2;
constexpr int kTensorName = 3;
constexpr int kBufferData = 0;
constexpr int kBufferOffset = 1;
constexpr int kBufferSize = 2;
constexpr int kOperatorCode = 0;
constexpr int kOperatorInputs = 1;
constexpr int kOperatorOutputs = 2;
constexpr int kOperatorOptions = 4;
constexpr int kOperatorCustomOptions = 5;
}  // namespace field

// Reads little-endian values at checked positions of the file.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::span<const std::uint8_t> data() const { return data_; }

  void need(std::size_t position, std::size_t count) const {
    if (position > data_.size() || count > data_.size() - position)
      throw ModelError("The model file is damaged (a reference points past its end)");
  }
  template <class T>
  T read(std::size_t position) const {
    need(position, sizeof(T));
    T value;
    std::memcpy(&value, data_.data() + position, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
      static_assert(sizeof(T) == 0, "little-endian only");
    return value;
  }
  // The position an unsigned offset stored at `position` refers to.
  std::size_t follow(std::size_t position) const {
    return position + static_cast<std::size_t>(read<std::uint32_t>(position));
  }

 private:
  std::span<const std::uint8_t> data_;
};

// A table: its fields' positions come from its vtable.
class Table {
 public:
  Table(const Bytes& bytes, std::size_t position) : bytes_(&bytes), position_(position) {
    const std::int64_t vtable = static_cast<std::int64_t>(position) - bytes.read<std::int32_t>(position);
    if (vtable < 0) throw ModelError("The model file is damaged (a table has no field list)");
    vtable_ = static_cast<std::size_t>(vtable);
    vtableSize_ = bytes.read<std::uint16_t>(vtable_);
    bytes.need(vtable_, vtableSize_);
  }

  // The field's position, or nothing when the file leaves it out.
  std::optional<std::size_t> field(int index) const {
    const std::size_t entry = 4 + 2 * static_cast<std::size_t>(index);
    if (entry + 2 > vtableSize_) return std::nullopt;
    const std::uint16_t offset = bytes_->read<std::uint16_t>(vtable_ + entry);
    if (offset == 0) return std::nullopt;
    return position_ + offset;
  }
  template <class T>
  T scalar(int index, T fallback) const {
    const auto at = field(index);
    return at ? bytes_->read<T>(*at) : fallback;
  }
  std::optional<Table> table(int index) const {
    const auto at = field(index);
    if (!at) return std::nullopt;
    return Table(*bytes_, bytes_->follow(*at));
  }
  // A vector's first element and its length (none when left out).
  std::pair<std::size_t, std::size_t> vector(int index, std::size_t elementSize) const {
    const auto at = field(index);
    if (!at) return {0, 0};
    const std::size_t start = bytes_->follow(*at);
    const std::size_t count = bytes_->read<std::uint32_t>(start);
    if (count > (std::numeric_limits<std::size_t>::max() - start - 4) / elementSize)
      throw ModelError("The model file is damaged (a list is too long)");
    bytes_->need(start + 4, count * elementSize);
    return {start + 4, count};
  }
  std::vector<Table> tables(int index) const {
    const auto [first, count] = vector(index, 4);
    std::vector<Table> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.emplace_back(*bytes_, bytes_->follow(first + 4 * i));
    return result;
  }
  std::vector<int> ints(int index) const {
    const auto [first, count] = vector(index, 4);
    std::vector<int> result(count);
    for (std::size_t i = 0; i < count; ++i) result[i] = bytes_->read<std::int32_t>(first + 4 * i);
    return result;
  }
  std::span<const std::uint8_t> bytes(int index) const {
    const auto [first, count] = vector(index, 1);
    return bytes_->data().subspan(first, count);
  }
  std::string string(int index) const {
    const auto data = bytes(index);
    return std::string(data.begin(), data.end());
  }

 private:
  const Bytes* bytes_;
  std::size_t position_;
  std::size_t vtable_ = 0;
  std::size_t vtableSize_ = 0;
};

std::size_t typeSize(TfliteType type) {
  switch (type) {
    case TfliteType::float32:
    case TfliteType::int32:
      return 4;
    case TfliteType::float16:
      return 2;
    case TfliteType::uint8:
      return 1;
    case TfliteType::int64:
      return 8;
  }
  return 0;
}

}  // namespace

float halfToFloat(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1Fu;
  std::uint32_t mantissa = half & 0x3FFu;
  std::uint32_t bits = 0;
  if (exponent == 0) {
    if (mantissa != 0) {  // subnormal: normalise
      int shift = 0;
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        ++shift;
      }
      mantissa &= 0x3FFu;
      bits = sign | static_cast<std::uint32_t>(127 - 15 + 1 - shift) << 23 | mantissa << 13;
    } else {
      bits = sign;
    }
  } else if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | mantissa << 13;
  } else {
    bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
  }
  return std::bit_cast<float>(bits);
}

TfliteOptions::TfliteOptions(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t table)
    : bytes_(std::move(bytes)), table_(table) {}

std::size_t TfliteOptions::fieldPosition(int index, std::size_t width) const {
  if (!bytes_) return 0;
  const Bytes bytes(*bytes_);
  const Table table(bytes, table_);
  const auto at = table.field(index);
  if (!at) return 0;
  bytes.need(*at, width);
  return *at;
}

std::int32_t TfliteOptions::intField(int index, std::int32_t fallback) const {
  const std::size_t at = fieldPosition(index, 4);
  return at ? Bytes(*bytes_).read<std::int32_t>(at) : fallback;
}

std::int32_t TfliteOptions::byteField(int index, std::int32_t fallback) const {
  const std::size_t at = fieldPosition(index, 1);
  return at ? static_cast<std::int8_t>(Bytes(*bytes_).read<std::uint8_t>(at)) : fallback;
}

std::size_t TfliteTensor::elementCount() const {
  std::size_t count = 1;
  for (int side : shape) count *= static_cast<std::size_t>(std::max(side, 0));
  return count;
}

std::vector<float> TfliteTensor::floats() const {
  const std::size_t count = elementCount();
  if (data.size() != count * typeSize(type))
    throw ModelError("The constant tensor \"" + name + "\" is damaged");
  std::vector<float> values(count);
  if (type == TfliteType::float32) {
    std::memcpy(values.data(), data.data(), count * 4);
  } else if (type == TfliteType::float16) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t half;
      std::memcpy(&half, data.data() + 2 * i, 2);
      values[i] = halfToFloat(half);
    }
  } else {
    throw ModelError("The tensor \"" + name + "\" does not hold floating-point numbers");
  }
  return values;
}

std::vector<std::int32_t> TfliteTensor::ints() const {
  const std::size_t count = elementCount();
  if (type != TfliteType::int32 || data.size() != count * 4)
    throw ModelError("The tensor \"" + name + "\" does not hold 32-bit integers");
  std::vector<std::int32_t> values(count);
  std::memcpy(values.data(), data.data(), count * 4);
  return values;
}

TfliteModel TfliteModel::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ModelError("Cannot open the model file \"" + file.string() + "\"");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ModelError("Cannot read the model file \"" + file.string() + "\"");
  return parse(std::move(bytes));
}

TfliteModel TfliteModel::parse(std::vector<std::uint8_t> content) {
  TfliteModel model;
  model.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(content));
  const Bytes bytes(*model.bytes_);
  if (model.bytes_->size() < 8 || std::memcmp(model.bytes_->data() + 4, "TFL3", 4) != 0)
    throw ModelError("This is not a TensorFlow Lite model");
  const Table root(bytes, bytes.follow(0));

  struct Code {
    int builtin = 0;
    std::string custom;
  };
  std::vector<Code> codes;
  for (const Table& code : root.tables(field::kModelOperatorCodes)) {
    // Newer files keep codes above 127 in a field of their own; the old byte
    // then holds 127. The larger of the two is the code.
    const int deprecated = code.scalar<std::int8_t>(field::kCodeDeprecatedBuiltin, 0);
    const int builtin = code.scalar<std::int32_t>(field::kCodeBuiltin, 0);
    codes.push_back({std::max(deprecated, builtin), code.string(field::kCodeCustom)});
  }

  std::vector<std::span<const std::uint8_t>> buffers;
  for (const Table& buffer : root.tables(field::kModelBuffers)) {
    const std::uint64_t offset = buffer.scalar<std::uint64_t>(field::kBufferOffset, 0);
    const std::uint64_t size = buffer.scalar<std::uint64_t>(field::kBufferSize, 0);
    if (offset > 1) {  // data stored after the flatbuffer, at an offset from the file's start
      bytes.need(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
      buffers.push_back(
          bytes.data().subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    } else {
      buffers.push_back(buffer.bytes(field::kBufferData));
    }
  }

  const std::vector<Table> subgraphs = root.tables(field::kModelSubgraphs);
  if (subgraphs.empty()) throw ModelError("The model has no graph");
  const Table& graph = subgraphs.front();
  for (const Table& tensor : graph.tables(field::kSubgraphTensors)) {
    TfliteTensor t;
    t.shape = tensor.ints(field::kTensorShape);
    t.type = static_cast<TfliteType>(tensor.scalar<std::int8_t>(field::kTensorType, 0));
    t.name = tensor.string(field::kTensorName);
    const std::uint32_t buffer = tensor.scalar<std::uint32_t>(field::kTensorBuffer, 0);
    if (buffer >= buffers.size() && buffer != 0) throw ModelError("The model file is damaged (no buffer)");
    if (buffer < buffers.size()) t.data = buffers[buffer];
    for (int side : t.shape)
      if (side < 0 || side > (1 << 20))
        throw ModelError("The tensor \"" + t.name + "\" has an invalid shape");
    model.tensors_.push_back(std::move(t));
  }
  const auto checkedIndices = [&](std::vector<int> indices, bool optional) {
    for (int index : indices)
      if (index >= static_cast<int>(model.tensors_.size()) || index < (optional ? -1 : 0))
        throw ModelError("The model file is damaged (an operator refers to no tensor)");
    return indices;
  };
  model.inputs_ = checkedIndices(graph.ints(field::kSubgraphInputs), false);
  model.outputs_ = checkedIndices(graph.ints(field::kSubgraphOutputs), false);
  for (const Table& op : graph.tables(field::kSubgraphOperators)) {
    TfliteOperator o;
    const std::uint32_t code = op.scalar<std::uint32_t>(field::kOperatorCode, 0);
    if (code >= codes.size()) throw ModelError("The model file is damaged (unknown operator code)");
    o.code = codes[code].builtin;
    o.customCode = codes[code].custom;
    o.inputs = checkedIndices(op.ints(field::kOperatorInputs), true);
    o.outputs = checkedIndices(op.ints(field::kOperatorOutputs), false);
    if (const auto at = op.field(field::kOperatorOptions))
      o.options = TfliteOptions(model.bytes_, bytes.follow(*at));
    o.customOptions = op.bytes(field::kOperatorCustomOptions);
    model.operators_.push_back(std::move(o));
  }
  return model;
}

}  // namespace korvane::filters
