#pragma once

// Strict JSON reading and safe writing for the stored records.
//
// Reading: every required key must be present, non-null and of the record's type,
// or the whole document fails with a DecodeError that names the key path
// ("trimRegions[1].endTime"). A null optional key counts as absent.
// Writing: records build a Json value; dump() refuses non-finite numbers
// (which the library would otherwise write as null).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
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
const char* typeName(const Json& value);

// Parses UTF-8 text; a syntax error becomes a DecodeError.
Json parse(std::string_view text);

// Serialises with `indent` spaces (negative: compact). Throws EncodeError naming the
// key path of the first number that is NaN or infinite.
std::string dump(const Json& value, int indent = -1);
std::string dump(const OrderedJson& value, int indent = -1);

// Throws EncodeError when the value holds a non-finite number anywhere.
void requireFinite(const Json& value);
void requireFinite(const OrderedJson& value);

// Reads a whole file; throws DecodeError when it cannot be read or parsed.
Json readFile(const std::filesystem::path& file);

// Writes bytes to a temporary file in the same folder, flushes it to disk and renames it
// over `file`, so a crash never leaves a half-written file. Throws std::runtime_error.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

template <class E>
struct EnumParser {
  std::optional<E> (*parse)(std::string_view);
};

// Reads one JSON value as T. T is double, std::int64_t, bool, std::string, Uuid,
// std::vector<U> of a readable U, or a record with `static T fromJson(const Json&, const std::string& path)`.
template <class T>
T read(const Json& value, const std::string& path);

namespace detail {
[[noreturn]] void typeMismatch(const Json& value, const std::string& path, const char* expected);
double readDouble(const Json& value, const std::string& path);
std::int64_t readInt(const Json& value, const std::string& path);
bool readBool(const Json& value, const std::string& path);
std::string readString(const Json& value, const std::string& path);
Uuid readUuid(const Json& value, const std::string& path);

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};
}  // namespace detail

template <class T>
T read(const Json& value, const std::string& path) {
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
class ObjectReader {
 public:
  // Throws DecodeError when `value` is not an object.
  ObjectReader(const Json& value, std::string path);
  ObjectReader(Json&&, std::string) = delete;  // the reader keeps a reference

  const std::string& path() const { return path_; }
  const Json& object() const { return object_; }

  // The value under `key` when present and not null.
  const Json* find(std::string_view key) const;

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
    const Json* v = find(key);
    if (!v) return std::nullopt;
    return read<T>(*v, childPath(path_, key));
  }
  template <class E>
  std::optional<E> optional(std::string_view key, EnumParser<E> parser) const {
    const Json* v = find(key);
    if (!v) return std::nullopt;
    return parseEnum(*v, childPath(path_, key), parser);
  }

  // Leaves `member` at its default when the key is absent or null.
  template <class T>
  void readOrKeep(std::string_view key, T& member) const {
    if (const Json* v = find(key)) member = read<T>(*v, childPath(path_, key));
  }
  template <class E>
  void readOrKeep(std::string_view key, E& member, EnumParser<E> parser) const {
    if (const Json* v = find(key)) member = parseEnum(*v, childPath(path_, key), parser);
  }
  template <class T>
  void readOrKeep(std::string_view key, std::optional<T>& member) const {
    if (const Json* v = find(key)) member = read<T>(*v, childPath(path_, key));
  }

 private:
  const Json& requiredValue(std::string_view key) const;

  template <class E>
  static E parseEnum(const Json& value, const std::string& path, EnumParser<E> parser) {
    std::string raw = detail::readString(value, path);
    if (auto e = parser.parse(raw)) return *e;
    throw DecodeError(path, "unknown value \"" + raw + "\"");
  }

  const Json& object_;
  std::string path_;
};

// Sets `key` only when the optional holds a value; absent members are never written as null.
template <class T, class Convert>
void putOptional(Json& object, const char* key, const std::optional<T>& value, Convert convert) {
  if (value) object[key] = convert(*value);
}
template <class T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// Writes a list of records (each with `Json toJson() const`) as an array.
template <class T>
Json arrayOf(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.toJson());
  return out;
}

}  // namespace korvane::json
