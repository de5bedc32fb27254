#include "model/json_io.h"
#include "model/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <system_error>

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

template <class J>
const char* typeName(const J& value) {
  switch (value.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return "boolean";
    case J::value_t::number_integer:
    case J::value_t::number_unsigned:
      return "integer";
    case J::value_t::number_float:
      return "number";
    case J::value_t::string:
      return "string";
    case J::value_t::array:
      return "array";
    case J::value_t::object:
      return "object";
    default:
      return "unsupported value";
  }
}

namespace {

// Finds where the library gave up: its parse_error messages say so themselves, its other
// errors (a number that overflows a double) do not.
class ErrorPosition : public nlohmann::json_sax<Json> {
 public:
  std::size_t position = 0;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception&) override {
    position = at;
    return false;
  }
};

}  // namespace

template <class J>
J parse(std::string_view text) {
  try {
    return J::parse(text.begin(), text.end());
  } catch (const typename J::parse_error& e) {
    throw DecodeError("", std::string("not valid JSON (") + e.what() + ")");
  } catch (const typename J::exception& e) {
    ErrorPosition finder;
    Json::sax_parse(text.begin(), text.end(), &finder);
    throw DecodeError(
        "", std::string("not valid JSON (") + e.what() + " at byte " + std::to_string(finder.position) + ")");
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
  try {
    return value.dump(indent, ' ', false, J::error_handler_t::strict);
  } catch (const typename J::type_error& e) {
    // Text that is not valid UTF-8 (a file path with stray bytes, say) cannot go into a JSON file.
    throw EncodeError(std::string("cannot write text that is not valid UTF-8 (") + e.what() + ")");
  }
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

namespace {

const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string readRegularFile(const std::filesystem::path& file, std::size_t maxBytes) {
  const std::string name = file.string();
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ELOOP) throw DecodeError("", "refusing " + name + ": it is a symbolic link");
    throw DecodeError("", "cannot open " + name + ": " + std::strerror(err));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    const int err = errno;
    throw DecodeError("", "cannot read " + name + ": " + std::strerror(err));
  }
  if (!S_ISREG(info.st_mode)) throw DecodeError("", "refusing " + name + ": it is " + fileKind(info.st_mode));
  const auto tooLarge = [&] {
    return DecodeError("", "refusing " + name + ": larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > maxBytes) throw tooLarge();

  // Read from the descriptor that was checked, up to one byte past the limit in case the
  // file grows meanwhile.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > maxBytes) throw tooLarge();
      bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw DecodeError("", "cannot read " + name + ": " + std::strerror(err));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > maxBytes) throw tooLarge();
  bytes.resize(filled);
  return bytes;
}

template <class J>
J readFile(const std::filesystem::path& file, std::size_t maxBytes) {
  return parse<J>(readRegularFile(file, maxBytes));
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  AtomicFileWriter writer(file);
  writer.write(bytes);
  writer.commit();
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path file) : file_(std::move(file)) {
  const auto folder = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
  std::random_device device;
  // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "." + string.
  std::string name = ".";
  name += file_.filename().string();
  name += ".tmp-";
  name += std::to_string(device());
  temp_ = folder / name;
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    int err = errno;
    throw std::system_error(err, std::generic_category(), "cannot write " + file_.string());
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFileWriter::fail(const std::string& what) {
  int err = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
  throw std::system_error(err, std::generic_category(), what + " " + file_.string());
}

void AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) throw std::runtime_error("cannot write " + file_.string() + ": the file is closed");
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::commit() {
  if (fd_ < 0) throw std::runtime_error("cannot write " + file_.string() + ": the file is closed");
  if (::fsync(fd_) != 0) fail("cannot flush");
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("cannot close");
  if (::rename(temp_.c_str(), file_.c_str()) != 0) fail("cannot replace");
  committed_ = true;
  // The rename reaches the disk with the folder.
  const auto folder = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    (void)::fsync(folderFd);
    ::close(folderFd);
  }
}

bool AtomicFileWriter::isTemporaryName(std::string_view fileName) {
  // "." + name + ".tmp-" + digits, the name not empty.
  constexpr std::string_view kMark = ".tmp-";
  if (fileName.size() < 2 || fileName.front() != '.') return false;
  const std::size_t mark = fileName.rfind(kMark);
  if (mark == std::string_view::npos || mark < 2) return false;
  const std::string_view digits = fileName.substr(mark + kMark.size());
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

int AtomicFileWriter::removeLeftovers(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!isTemporaryName(it->path().filename().string()) || !it->is_regular_file(e2) || it->is_symlink(e2))
      continue;
    if (std::filesystem::remove(it->path(), e2)) ++removed;
  }
  return removed;
}

template <class J>
BasicObjectReader<J>::BasicObjectReader(const J& value, std::string path)
    : object_(value), path_(std::move(path)) {
  if (!value.is_object()) detail::typeMismatch(value, path_, "object");
}

template <class J>
const J* BasicObjectReader<J>::find(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

template <class J>
const J& BasicObjectReader<J>::requiredValue(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) throw DecodeError(childPath(path_, key), "required key is missing");
  if (it->is_null()) throw DecodeError(childPath(path_, key), "required key is null");
  return *it;
}

namespace detail {

template <class J>
void typeMismatch(const J& value, const std::string& path, const char* expected) {
  throw DecodeError(path, std::string("expected ") + expected + ", found " + typeName(value));
}

template <class J>
double readDouble(const J& value, const std::string& path) {
  if (!value.is_number()) typeMismatch(value, path, "number");
  return value.template get<double>();
}

template <class J>
std::int64_t readInt(const J& value, const std::string& path) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.template get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw DecodeError(path, "integer out of range");
    return value.template get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // A number written with a fraction or an exponent reads when its value is whole (3.0, 1e2).
    double d = value.template get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
    throw DecodeError(path, "expected an integer, found a fraction");
  }
  typeMismatch(value, path, "integer");
}

template <class J>
bool readBool(const J& value, const std::string& path) {
  if (!value.is_boolean()) typeMismatch(value, path, "boolean");
  return value.template get<bool>();
}

template <class J>
std::string readString(const J& value, const std::string& path) {
  if (!value.is_string()) typeMismatch(value, path, "string");
  return value.template get<std::string>();
}

template <class J>
Uuid readUuid(const J& value, const std::string& path) {
  if (!value.is_string()) typeMismatch(value, path, "UUID string");
  const auto& text = value.template get_ref<const std::string&>();
  if (auto id = Uuid::parse(text)) return *id;
  throw DecodeError(path, "not a UUID: \"" + text + "\"");
}

}  // namespace detail

// The two document flavours the records use.
#define KORVANE_JSON_INSTANTIATE(J)                                                 \
  template const char* typeName<J>(const J&);                                       \
  template J parse<J>(std::string_view);                                            \
  template J readFile<J>(const std::filesystem::path&, std::size_t);                \
  template class BasicObjectReader<J>;                                              \
  template void detail::typeMismatch<J>(const J&, const std::string&, const char*); \
  template double detail::readDouble<J>(const J&, const std::string&);              \
  template std::int64_t detail::readInt<J>(const J&, const std::string&);           \
  template bool detail::readBool<J>(const J&, const std::string&);                  \
  template std::string detail::readString<J>(const J&, const std::string&);         \
  template Uuid detail::readUuid<J>(const J&, const std::string&);
KORVANE_JSON_INSTANTIATE(Json)
KORVANE_JSON_INSTANTIATE(OrderedJson)
#undef KORVANE_JSON_INSTANTIATE
}  // namespace korvane::json
