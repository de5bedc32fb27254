#include "model/json_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace korvane::json {

std::string childPath(std::string_view parent, std::string_view key) {
  std::string out;
  out.reserve(parent.size() + key.size() + 1);
  out.append(parent);
  if (!parent.empty()) out.push_back('.');
  out.append(key);
  return out;
}

std::string indexPath(std::string_view parent, std::size_t index) {
  std::string out(parent);
  out.push_back('[');
  out.append(std::to_string(index));
  out.push_back(']');
  return out;
}

const char* typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "number";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    default:
      return "unsupported value";
  }
}

Json parse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw DecodeError("", std::string("not valid JSON (") + e.what() + ")");
  }
}

namespace {

template <class J>
void checkFinite(const J& value, std::string& path) {
  switch (value.type()) {
    case J::value_t::number_float:
      if (!std::isfinite(value.template get<double>()))
        throw EncodeError("cannot write a non-finite number at " +
                          (path.empty() ? std::string("document") : path));
      break;
    case J::value_t::array: {
      std::size_t i = 0;
      for (const auto& item : value) {
        std::string child = indexPath(path, i++);
        checkFinite(item, child);
      }
      break;
    }
    case J::value_t::object:
      for (auto it = value.begin(); it != value.end(); ++it) {
        std::string child = childPath(path, it.key());
        checkFinite(it.value(), child);
      }
      break;
    default:
      break;
  }
}

template <class J>
std::string dumpChecked(const J& value, int indent) {
  requireFinite(value);
  return value.dump(indent, ' ', false, J::error_handler_t::strict);
}

}  // namespace

void requireFinite(const Json& value) {
  std::string path;
  checkFinite(value, path);
}
void requireFinite(const OrderedJson& value) {
  std::string path;
  checkFinite(value, path);
}

std::string dump(const Json& value, int indent) {
  return dumpChecked(value, indent);
}
std::string dump(const OrderedJson& value, int indent) {
  return dumpChecked(value, indent);
}

Json readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DecodeError("", "cannot open " + file.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw DecodeError("", "cannot read " + file.string());
  return parse(buffer.str());
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::random_device device;
  const auto temp = folder / ("." + file.filename().string() + ".tmp-" + std::to_string(device()));
  auto fail = [&](const std::string& what) {
    int err = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(err));
  };

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(err));
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      fail("cannot write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    ::close(fd);
    fail("cannot flush");
  }
  if (::close(fd) != 0) fail("cannot close");
  if (::rename(temp.c_str(), file.c_str()) != 0) fail("cannot replace");
}

ObjectReader::ObjectReader(const Json& value, std::string path) : object_(value), path_(std::move(path)) {
  if (!value.is_object()) detail::typeMismatch(value, path_, "object");
}

const Json* ObjectReader::find(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& ObjectReader::requiredValue(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) throw DecodeError(childPath(path_, key), "required key is missing");
  if (it->is_null()) throw DecodeError(childPath(path_, key), "required key is null");
  return *it;
}

namespace detail {

void typeMismatch(const Json& value, const std::string& path, const char* expected) {
  throw DecodeError(path, std::string("expected ") + expected + ", found " + typeName(value));
}

double readDouble(const Json& value, const std::string& path) {
  if (!value.is_number()) typeMismatch(value, path, "number");
  return value.get<double>();
}

std::int64_t readInt(const Json& value, const std::string& path) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw DecodeError(path, "integer out of range");
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // A number written with a fraction or an exponent reads when its value is whole (3.0, 1e2).
    double d = value.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
    throw DecodeError(path, "expected an integer, found a fraction");
  }
  typeMismatch(value, path, "integer");
}

bool readBool(const Json& value, const std::string& path) {
  if (!value.is_boolean()) typeMismatch(value, path, "boolean");
  return value.get<bool>();
}

std::string readString(const Json& value, const std::string& path) {
  if (!value.is_string()) typeMismatch(value, path, "string");
  return value.get<std::string>();
}

Uuid readUuid(const Json& value, const std::string& path) {
  if (!value.is_string()) typeMismatch(value, path, "UUID string");
  const auto& text = value.get_ref<const std::string&>();
  if (auto id = Uuid::parse(text)) return *id;
  throw DecodeError(path, "not a UUID: \"" + text + "\"");
}

}  // namespace detail
}  // namespace korvane::json
