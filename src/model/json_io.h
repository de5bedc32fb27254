#pragma once

// Strict JSON reading and safe writing for the stored records.
//
// Reading: every required key must be present, non-null and of the record's type,
// or the whole document fails with a DecodeError that names the key path
// ("trimRegions[1].endTime"). A null optional key counts as absent.
// Writing: records build a Json value; dump() refuses non-finite numbers
// (which the library would otherwise write as null).
// Documents whose key order must survive (OrderedJson) read through the same
// helpers: OrderedObjectReader, parse<OrderedJson>, readFile<OrderedJson>.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/uuid.h"

namespace korvane::json {

// std::map-backed objects: keys are always written in ascending order.
using Json = nlohmann::json;
// Insertion-ordered objects, for values whose key order must survive a round trip.
using OrderedJson = nlohmann::ordered_json;

class DecodeError : public std::runtime_error {
 public:
  DecodeError(std::string path, const std::string& problem)
      : std::runtime_error((path.empty() ? std::string("document") : path) + ": " + problem),
        path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string childPath(std::string_view parent, std::string_view key);
std::string indexPath(std::string_view parent, std::size_t index);
template <class J>
const char* typeName(const J& value);

// Parses UTF-8 text; any error of the JSON library (a syntax error, a number too large for a
// double) becomes a DecodeError saying "not valid JSON" and where.
template <class J = Json>
J parse(std::string_view text);

// Serialises with `indent` spaces (negative: compact). Throws EncodeError naming the
// key path of the first number that is NaN or infinite. A double is written with a fraction
// part or an exponent ("1920.0"); see plainNumber() for whole numbers without one.
std::string dump(const Json& value, int indent = -1);
std::string dump(const OrderedJson& value, int indent = -1);

// A number to write: a whole value as an integer, which is written without a fraction part
// ("1920", and "0" for -0), any other as the double. Whole values from 1e15 on stay doubles,
// written with an exponent ("1e+15"). For the records whose file formats write whole numbers
// so (metadata.json, cursors.json, the telemetry); project.json keeps the double's form.
template <class J = Json>
J plainNumber(double value) {
  if (value == std::trunc(value) && std::fabs(value) < 1e15) return J(static_cast<std::int64_t>(value));
  return J(value);
}

// Throws EncodeError when the value holds a non-finite number anywhere.
void requireFinite(const Json& value);
void requireFinite(const OrderedJson& value);

// The stored documents are small; a larger file is not one of ours, and reading it whole
// (then building its tree, several times its size) would only cost time and memory.
inline constexpr std::size_t kMaxDocumentBytes = 16u << 20;

// The bytes of a regular file of at most `maxBytes`. Opened without following a symbolic
// link in its last component and without blocking, so a FIFO, a device, a directory or a
// link is refused (with the reason) before anything is read. Throws DecodeError.
std::string readRegularFile(const std::filesystem::path& file, std::size_t maxBytes = kMaxDocumentBytes);

// Reads a whole document through readRegularFile; throws DecodeError when it cannot be read
// or parsed.
template <class J = Json>
J readFile(const std::filesystem::path& file, std::size_t maxBytes = kMaxDocumentBytes);

// Writes bytes to a temporary file in the same folder (".<name>.tmp-<number>"), flushes it to
// disk, renames it over `file` and flushes the folder, so a crash or a power loss never leaves a
// half-written file. Throws std::runtime_error.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// The same, piece by piece, for files too large to hold in memory at once: write() appends
// to the temporary file, commit() flushes it to disk and renames it over `file`. A writer
// destroyed without commit() removes its temporary file and leaves `file` as it was.
// Throws std::runtime_error; where the system refused, a std::system_error with its error.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path file);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(std::string_view bytes);
  void commit();

  // True for the name of a temporary file this writer makes (".<name>.tmp-<number>"); one
  // that is still there was left by a writer that was killed.
  static bool isTemporaryName(std::string_view fileName);
  // Removes the temporary files that killed writers left in `folder` (not in its subfolders);
  // returns how many were removed. Errors are ignored.
  static int removeLeftovers(const std::filesystem::path& folder);

 private:
  [[noreturn]] void fail(const std::string& what);

  std::filesystem::path file_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

template <class E>
struct EnumParser {
  std::optional<E> (*parse)(std::string_view);
};

// Reads one JSON value as T. T is double, std::int64_t, bool, std::string, Uuid,
// std::vector<U> of a readable U, or a record with `static T fromJson(const J&, const std::string& path)`.
// J is Json or OrderedJson.
template <class T, class J>
T read(const J& value, const std::string& path);

namespace detail {
template <class J>
[[noreturn]] void typeMismatch(const J& value, const std::string& path, const char* expected);
template <class J>
double readDouble(const J& value, const std::string& path);
template <class J>
std::int64_t readInt(const J& value, const std::string& path);
template <class J>
bool readBool(const J& value, const std::string& path);
template <class J>
std::string readString(const J& value, const std::string& path);
template <class J>
Uuid readUuid(const J& value, const std::string& path);

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};
}  // namespace detail

template <class T, class J>
T read(const J& value, const std::string& path) {
  if constexpr (std::is_same_v<T, double>) {
    return detail::readDouble(value, path);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return detail::readInt(value, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return detail::readBool(value, path);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return detail::readString(value, path);
  } else if constexpr (std::is_same_v<T, Uuid>) {
    return detail::readUuid(value, path);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!value.is_array()) detail::typeMismatch(value, path, "array");
    T out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
      out.push_back(read<typename T::value_type>(value[i], indexPath(path, i)));
    return out;
  } else {
    return T::fromJson(value, path);
  }
}

// Reads the members of one JSON object.
template <class J>
class BasicObjectReader {
 public:
  // Throws DecodeError when `value` is not an object.
  BasicObjectReader(const J& value, std::string path);
  BasicObjectReader(J&&, std::string) = delete;  // the reader keeps a reference

  const std::string& path() const { return path_; }
  const J& object() const { return object_; }

  // The value under `key` when present and not null.
  const J* find(std::string_view key) const;

  template <class T>
  T required(std::string_view key) const {
    return read<T>(requiredValue(key), childPath(path_, key));
  }
  template <class E>
  E required(std::string_view key, EnumParser<E> parser) const {
    return parseEnum(requiredValue(key), childPath(path_, key), parser);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const J* v = find(key);
    if (!v) return std::nullopt;
    return read<T>(*v, childPath(path_, key));
  }
  template <class E>
  std::optional<E> optional(std::string_view key, EnumParser<E> parser) const {
    const J* v = find(key);
    if (!v) return std::nullopt;
    return parseEnum(*v, childPath(path_, key), parser);
  }

  // Leaves `member` at its default when the key is absent or null.
  template <class T>
  void readOrKeep(std::string_view key, T& member) const {
    if (const J* v = find(key)) member = read<T>(*v, childPath(path_, key));
  }
  template <class E>
  void readOrKeep(std::string_view key, E& member, EnumParser<E> parser) const {
    if (const J* v = find(key)) member = parseEnum(*v, childPath(path_, key), parser);
  }
  template <class T>
  void readOrKeep(std::string_view key, std::optional<T>& member) const {
    if (const J* v = find(key)) member = read<T>(*v, childPath(path_, key));
  }

 private:
  const J& requiredValue(std::string_view key) const;

  template <class E>
  static E parseEnum(const J& value, const std::string& path, EnumParser<E> parser) {
    std::string raw = detail::readString(value, path);
    if (auto e = parser.parse(raw)) return *e;
    throw DecodeError(path, "unknown value \"" + raw + "\"");
  }

  const J& object_;
  std::string path_;
};

using ObjectReader = BasicObjectReader<Json>;
using OrderedObjectReader = BasicObjectReader<OrderedJson>;

// Sets `key` only when the optional holds a value; absent members are never written as null.
template <class J, class T, class Convert>
void putOptional(J& object, const char* key, const std::optional<T>& value, Convert convert) {
  if (value) object[key] = convert(*value);
}
template <class J, class T>
void putOptional(J& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// Writes a list of records as an array of the JSON type their `toJson() const`
// gives (Json or OrderedJson).
template <class T>
auto arrayOf(const std::vector<T>& items) {
  using J = std::remove_cvref_t<decltype(std::declval<const T&>().toJson())>;
  J out = J::array();
  for (const auto& item : items) out.push_back(item.toJson());
  return out;
}

}  // namespace korvane::json
