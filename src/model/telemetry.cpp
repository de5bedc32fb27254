#include "model/telemetry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace korvane {

using json::DecodeError;
using json::EncodeError;

// ---- Document form --------------------------------------------------------------------------

json::Json MouseMoveEvent::toJson() const {
  return {{"processTimeMs", json::plainNumber(processTimeMs)},
          {"unixTimeMs", json::plainNumber(unixTimeMs)},
          {"x", json::plainNumber(x)},
          {"y", json::plainNumber(y)}};
}

json::Json MouseClickEvent::toJson() const {
  return {{"activeModifiers", activeModifiers},
          {"button", button},
          {"cursorId", cursorId},
          {"processTimeMs", json::plainNumber(processTimeMs)},
          {"type", rawValue(type)},
          {"unixTimeMs", json::plainNumber(unixTimeMs)},
          {"x", json::plainNumber(x)},
          {"y", json::plainNumber(y)}};
}

json::Json KeystrokeEvent::toJson() const {
  return {{"activeModifiers", activeModifiers},
          {"character", character},
          {"isARepeat", isARepeat},
          {"processTimeMs", json::plainNumber(processTimeMs)},
          {"type", rawValue(type)},
          {"unixTimeMs", json::plainNumber(unixTimeMs)}};
}

namespace {

// ---- Field tables -----------------------------------------------------------------------------
// One entry per key, in ascending key order (the order they are written in).

enum class FieldKind { number, text, flag, textList, choice };

template <class E>
struct Field {
  std::string_view name;
  FieldKind kind;
  double E::*number = nullptr;
  std::string E::*text = nullptr;
  bool E::*flag = nullptr;
  std::vector<std::string> E::*textList = nullptr;
  bool (*setChoice)(E&, std::string_view) = nullptr;
  std::string_view (*choiceText)(const E&) = nullptr;
};

template <class E>
struct Schema;

template <>
struct Schema<MouseMoveEvent> {
  using E = MouseMoveEvent;
  static constexpr std::array<Field<E>, 4> fields{{
      {.name = "processTimeMs", .kind = FieldKind::number, .number = &E::processTimeMs},
      {.name = "unixTimeMs", .kind = FieldKind::number, .number = &E::unixTimeMs},
      {.name = "x", .kind = FieldKind::number, .number = &E::x},
      {.name = "y", .kind = FieldKind::number, .number = &E::y},
  }};
};

template <>
struct Schema<MouseClickEvent> {
  using E = MouseClickEvent;
  static bool setType(E& e, std::string_view raw) {
    auto t = parseClickType(raw);
    if (t) e.type = *t;
    return t.has_value();
  }
  static std::string_view typeText(const E& e) { return rawValue(e.type); }
  static constexpr std::array<Field<E>, 8> fields{{
      {.name = "activeModifiers", .kind = FieldKind::textList, .textList = &E::activeModifiers},
      {.name = "button", .kind = FieldKind::text, .text = &E::button},
      {.name = "cursorId", .kind = FieldKind::text, .text = &E::cursorId},
      {.name = "processTimeMs", .kind = FieldKind::number, .number = &E::processTimeMs},
      {.name = "type", .kind = FieldKind::choice, .setChoice = &setType, .choiceText = &typeText},
      {.name = "unixTimeMs", .kind = FieldKind::number, .number = &E::unixTimeMs},
      {.name = "x", .kind = FieldKind::number, .number = &E::x},
      {.name = "y", .kind = FieldKind::number, .number = &E::y},
  }};
};

template <>
struct Schema<KeystrokeEvent> {
  using E = KeystrokeEvent;
  static bool setType(E& e, std::string_view raw) {
    auto t = parseKeyEventType(raw);
    if (t) e.type = *t;
    return t.has_value();
  }
  static std::string_view typeText(const E& e) { return rawValue(e.type); }
  static constexpr std::array<Field<E>, 6> fields{{
      {.name = "activeModifiers", .kind = FieldKind::textList, .textList = &E::activeModifiers},
      {.name = "character", .kind = FieldKind::text, .text = &E::character},
      {.name = "isARepeat", .kind = FieldKind::flag, .flag = &E::isARepeat},
      {.name = "processTimeMs", .kind = FieldKind::number, .number = &E::processTimeMs},
      {.name = "type", .kind = FieldKind::choice, .setChoice = &setType, .choiceText = &typeText},
      {.name = "unixTimeMs", .kind = FieldKind::number, .number = &E::unixTimeMs},
  }};
};

const char* expectedName(FieldKind kind) {
  switch (kind) {
    case FieldKind::number:
      return "number";
    case FieldKind::flag:
      return "boolean";
    case FieldKind::textList:
      return "array";
    case FieldKind::text:
    case FieldKind::choice:
      break;
  }
  return "string";
}

// ---- Reading ----------------------------------------------------------------------------------
// A SAX handler that fills the records as the parser goes: no document is built, and a
// problem anywhere stops the parse with a DecodeError naming the element and key.

template <class E>
class TelemetryReader {
 public:
  using Json = json::Json;
  static constexpr auto& fields = Schema<E>::fields;
  static constexpr std::uint32_t allFields = (1u << fields.size()) - 1;

  explicit TelemetryReader(std::vector<E>& out) : out_(out) {}

  bool null() { return scalar("null"); }
  bool boolean(bool value) {
    if (const auto* f = fieldFor("boolean", FieldKind::flag)) current_.*(f->flag) = value;
    return true;
  }
  bool number_integer(Json::number_integer_t value) { return number(static_cast<double>(value), "integer"); }
  bool number_unsigned(Json::number_unsigned_t value) {
    return number(static_cast<double>(value), "integer");
  }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return number(value, "number"); }
  bool string(Json::string_t& value) {
    if (skip_ > 0) return true;
    if (state_ == State::list) {
      (current_.*(fields[field_].textList)).push_back(value);
      ++listIndex_;
      return true;
    }
    const auto* f = fieldFor("string", FieldKind::text, FieldKind::choice);
    if (!f) return true;
    if (f->kind == FieldKind::text) {
      current_.*(f->text) = value;
    } else if (!f->setChoice(current_, value)) {
      throw DecodeError(json::childPath(elementPath(), f->name), "unknown value \"" + value + "\"");
    }
    return true;
  }
  bool binary(Json::binary_t&) { return scalar("binary"); }

  bool start_object(std::size_t) {
    if (skip_ > 0 || (state_ == State::object && field_ < 0)) {
      ++skip_;
      return true;
    }
    if (state_ == State::array) {
      state_ = State::object;
      current_ = E{};
      seen_ = 0;
      field_ = -1;
      return true;
    }
    mismatch("object");
  }
  bool key(Json::string_t& name) {
    if (skip_ > 0) return true;
    field_ = -1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == name) {
        field_ = static_cast<int>(i);
        break;
      }
    }
    return true;
  }
  bool end_object() {
    if (skip_ > 0) {
      if (--skip_ == 0) field_ = -1;
      return true;
    }
    if (seen_ != allFields) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (!(seen_ & (1u << i)))
          throw DecodeError(json::childPath(elementPath(), fields[i].name), "required key is missing");
    }
    out_.push_back(std::move(current_));
    state_ = State::array;
    return true;
  }
  bool start_array(std::size_t) {
    if (skip_ > 0 || (state_ == State::object && field_ < 0)) {
      ++skip_;
      return true;
    }
    if (state_ == State::start) {
      state_ = State::array;
      return true;
    }
    if (state_ == State::object && fields[field_].kind == FieldKind::textList) {
      (current_.*(fields[field_].textList)).clear();
      listIndex_ = 0;
      state_ = State::list;
      return true;
    }
    mismatch("array");
  }
  bool end_array() {
    if (skip_ > 0) {
      if (--skip_ == 0) field_ = -1;
      return true;
    }
    if (state_ == State::list) {
      seen_ |= 1u << field_;
      field_ = -1;
      state_ = State::object;
    } else {
      state_ = State::end;
    }
    return true;
  }
  bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception& error) {
    throw DecodeError(
        "", std::string("not valid JSON (") + error.what() + " at byte " + std::to_string(at) + ")");
  }

 private:
  enum class State { start, array, object, list, end };

  std::string elementPath() const { return json::indexPath("", out_.size()); }
  std::string currentPath() const {
    switch (state_) {
      case State::start:
        return "";
      case State::array:
        return elementPath();
      case State::object:
        return json::childPath(elementPath(), fields[field_].name);
      case State::list:
        return json::indexPath(json::childPath(elementPath(), fields[field_].name), listIndex_);
      case State::end:
        break;
    }
    return "";
  }

  [[noreturn]] void mismatch(const char* found) const {
    const char* expected = "string";
    if (state_ == State::start) expected = "array";
    if (state_ == State::array) expected = "object";
    if (state_ == State::object) expected = expectedName(fields[field_].kind);
    throw DecodeError(currentPath(), std::string("expected ") + expected + ", found " + found);
  }

  // The field that takes a scalar value of JSON type `found`; null when the value belongs
  // to a key that is not ours. Throws when the value does not fit.
  const Field<E>* fieldFor(const char* found, FieldKind kind, std::optional<FieldKind> alternative = {}) {
    if (skip_ > 0 || (state_ == State::object && field_ < 0)) return nullptr;
    if (state_ != State::object) mismatch(found);
    const auto& f = fields[field_];
    if (f.kind != kind && f.kind != alternative) mismatch(found);
    seen_ |= 1u << field_;
    field_ = -1;
    return &f;
  }

  bool scalar(const char* found) {
    if (skip_ > 0 || (state_ == State::object && field_ < 0)) return true;
    if (state_ == State::object && std::strcmp(found, "null") == 0)
      throw DecodeError(currentPath(), "required key is null");
    mismatch(found);
  }

  bool number(double value, const char* found) {
    if (const auto* f = fieldFor(found, FieldKind::number)) current_.*(f->number) = value;
    return true;
  }

  std::vector<E>& out_;
  State state_ = State::start;
  E current_{};
  int field_ = -1;  // the key whose value comes next, -1 for a key that is not ours
  int skip_ = 0;    // depth inside a value that is skipped
  std::uint32_t seen_ = 0;
  std::size_t listIndex_ = 0;
};

template <class E>
std::vector<E> decodeFrom(const char* begin, const char* end) {
  std::vector<E> events;
  TelemetryReader<E> reader(events);
  json::Json::sax_parse(begin, end, &reader);
  return events;
}

// A read-only mapping of a whole file.
class MappedFile {
 public:
  // `missing` is set instead of throwing when the file does not exist.
  MappedFile(const std::filesystem::path& file, bool& missing) {
    missing = false;
    // Never through a link, and never waiting for a writer on a FIFO.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT) {
        missing = true;
        return;
      }
      if (err == ELOOP) throw DecodeError("", "refusing " + file.string() + ": it is a symbolic link");
      throw DecodeError("", "cannot open " + file.string() + ": " + std::strerror(err));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      throw DecodeError("", "refusing " + file.string() + ": not a regular file");
    }
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ > 0) {
      void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data == MAP_FAILED) {
        int err = errno;
        ::close(fd);
        throw DecodeError("", "cannot read " + file.string() + ": " + std::strerror(err));
      }
      data_ = static_cast<const char*>(data);
      ::madvise(data, size_, MADV_SEQUENTIAL);
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* begin() const { return data_ ? data_ : ""; }
  const char* end() const { return begin() + size_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// ---- Writing ----------------------------------------------------------------------------------
// The same bytes as the document writer (compact, sorted keys, whole values below 1e15 as
// integers, others with a fraction or an exponent), but the shortest digits that read back
// to the same double.

void appendDouble(std::string& out, double value) {
  if (value == 0) {  // -0 too
    out.push_back('0');
    return;
  }
  char sci[40];
  const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int k = 0;  // number of significant digits
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[k++] = *p;
  ++p;
  if (*p == '+') ++p;
  int exponent = 0;
  std::from_chars(p, result.ptr, exponent);
  const int n = exponent + 1;  // position of the decimal point after the first digit
  constexpr int kMinExp = -4;
  constexpr int kMaxExp = 15;

  if (k <= n && n <= kMaxExp) {  // 1234000
    out.append(digits, k);
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= kMaxExp) {  // 12.34
    out.append(digits, n);
    out.push_back('.');
    out.append(digits + n, k - n);
  } else if (kMinExp < n && n <= 0) {  // 0.001234
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits, k);
  } else {  // 1.234e+20, 5e-324
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    int e = n - 1;
    out.push_back('e');
    out.push_back(e < 0 ? '-' : '+');
    e = std::abs(e);
    if (e < 10) out.push_back('0');
    char exp[8];
    auto r = std::to_chars(exp, exp + sizeof exp, e);
    out.append(exp, r.ptr);
  }
}

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
  const unsigned char c = byte(i);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t j = 2; j < length; ++j)
    if (byte(i + j) < 0x80 || byte(i + j) > 0xBF) return 0;
  return length;
}

template <class PathFn>
void appendString(std::string& out, std::string_view text, PathFn path) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = utf8SequenceLength(text, i);
      if (length == 0) throw EncodeError("cannot write text that is not UTF-8 at " + path());
      i += length;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      default:
        out.append("u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    plain = ++i;
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

template <class E>
void appendEvent(std::string& out, const E& event, std::size_t index) {
  out.push_back('{');
  bool first = true;
  for (const auto& f : Schema<E>::fields) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out.append(f.name);
    out.append("\":");
    auto path = [&] { return json::childPath(json::indexPath("", index), f.name); };
    switch (f.kind) {
      case FieldKind::number: {
        const double value = event.*(f.number);
        if (!std::isfinite(value)) throw EncodeError("cannot write a non-finite number at " + path());
        appendDouble(out, value);
        break;
      }
      case FieldKind::text:
        appendString(out, event.*(f.text), path);
        break;
      case FieldKind::flag:
        out.append(event.*(f.flag) ? "true" : "false");
        break;
      case FieldKind::textList: {
        out.push_back('[');
        const auto& list = event.*(f.textList);
        for (std::size_t j = 0; j < list.size(); ++j) {
          if (j > 0) out.push_back(',');
          appendString(out, list[j], [&] { return json::indexPath(path(), j); });
        }
        out.push_back(']');
        break;
      }
      case FieldKind::choice:
        out.push_back('"');
        out.append(f.choiceText(event));
        out.push_back('"');
        break;
    }
  }
  out.push_back('}');
}

// Encodes the events into `out`, handing it to `flush` (which empties it) whenever it
// holds `chunk` bytes or more. What is left at the end stays in `out`.
template <class E, class Flush>
void encodeInto(std::string& out, const std::vector<E>& events, std::size_t chunk, Flush flush) {
  out.push_back('[');
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendEvent(out, events[i], i);
    if (out.size() >= chunk) flush(out);
  }
  out.push_back(']');
}

}  // namespace

template <class Event>
std::vector<Event> decodeTelemetry(std::string_view text) {
  return decodeFrom<Event>(text.data(), text.data() + text.size());
}

template <class Event>
std::string encodeTelemetry(const std::vector<Event>& events) {
  std::string out;
  out.reserve(events.size() * 64 + 2);
  encodeInto(out, events, SIZE_MAX, [](std::string&) {});
  return out;
}

template <class Event>
std::vector<Event> readTelemetryFile(const std::filesystem::path& file) {
  bool missing = false;
  MappedFile mapped(file, missing);
  if (missing) return {};
  return decodeFrom<Event>(mapped.begin(), mapped.end());
}

template <class Event>
void writeTelemetryFile(const std::filesystem::path& file, const std::vector<Event>& events) {
  constexpr std::size_t kChunk = 1u << 20;
  json::AtomicFileWriter writer(file);
  std::string buffer;
  buffer.reserve(kChunk + 4096);
  auto flush = [&](std::string& piece) {
    writer.write(piece);
    piece.clear();
  };
  encodeInto(buffer, events, kChunk, flush);
  flush(buffer);
  writer.commit();
}

#define KORVANE_TELEMETRY_DEFINE(Event)                                               \
  template std::vector<Event> decodeTelemetry<Event>(std::string_view);               \
  template std::string encodeTelemetry<Event>(const std::vector<Event>&);             \
  template std::vector<Event> readTelemetryFile<Event>(const std::filesystem::path&); \
  template void writeTelemetryFile<Event>(const std::filesystem::path&, const std::vector<Event>&);
KORVANE_TELEMETRY_DEFINE(MouseMoveEvent)
KORVANE_TELEMETRY_DEFINE(MouseClickEvent)
KORVANE_TELEMETRY_DEFINE(KeystrokeEvent)
#undef KORVANE_TELEMETRY_DEFINE

}  // namespace korvane
