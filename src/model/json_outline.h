#pragma once

// Reading a document in memory bounded by what is kept, not by what the text holds: the parser's
// events build only the members an outline lists, and a list's elements are handed over one at a
// time as they are read, each kept or let go. A document of a few megabytes whose tree would take
// a hundred times that (millions of small objects, a list nested as deep as the text goes) costs
// what its kept part costs.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/json_io.h"

namespace korvane::json {

// What of a value is kept. A value of another kind than its outline's is kept as far as it tells
// its kind: a number, a text, a flag or null as it is, an object or a list empty.
class Outline {
 public:
  // Called with each element of a list once it is whole (kept as its own outline says), its
  // index and its key path ("recorders[2]"); true keeps it in the list. It may throw DecodeError:
  // the rest of the text is then only checked, and the error is thrown at the end unless the text
  // is not valid JSON.
  using Keep = std::function<bool(Json& element, std::size_t index, const std::string& path)>;

  // A number, a text, a flag or null.
  Outline() = default;
  // An object of which the members under `members` are kept; the others are passed over unread.
  static Outline object(std::initializer_list<std::pair<std::string_view, Outline>> members);
  // A list, each element outlined by `element`, kept when `keep` says so (always without one).
  // `begin` is called as the list begins: a key given twice is read twice, and the second value
  // replaces the first.
  static Outline array(Outline element, Keep keep = {}, std::function<void()> begin = {});

  enum class Kind { scalar, object, array };
  Kind kind() const { return kind_; }
  // The outline of a member; null for a key that is not listed.
  const Outline* member(std::string_view key) const;
  const Outline& element() const { return *element_; }
  const Keep& keep() const { return keep_; }
  const std::function<void()>& begin() const { return begin_; }

 private:
  Kind kind_ = Kind::scalar;
  std::vector<std::pair<std::string, Outline>> members_;
  std::shared_ptr<const Outline> element_;
  Keep keep_;
  std::function<void()> begin_;
};

// What json::parse() throws for the library's `error` found at byte `position`: for the readers
// that take the parser's events themselves (their parse_error).
[[noreturn]] void throwNotJson(std::size_t position, const nlohmann::detail::exception& error);

// Parses `text` keeping what `outline` lists. Text that is not valid JSON throws the DecodeError
// that json::parse() throws; then the first error thrown by a Keep.
Json parseOutlined(std::string_view text, const Outline& outline);

}  // namespace korvane::json
