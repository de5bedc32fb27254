#pragma once

// One table per enumeration that is stored as text: each case with its raw
// text (and, where an enumeration has them, further per-case values such as a
// label). The raw text, the exact reverse lookup and the list of all cases are
// all read from that one table, so they cannot drift apart.
//
//   inline constexpr auto kFruitNames = enumNames<Fruit>({
//       {Fruit::apple, "apple"},
//       {Fruit::pear, "pear"},
//   });
//   kFruitNames.rawValue(Fruit::pear)      // "pear"
//   kFruitNames.fromRawValue("Pear")       // nothing: the match is exact
//   kFruitNames.values()                   // {apple, pear}, in table order
//
// An entry type with extra members works the same way as long as it has
// `value` and `raw` members; `entry(value)` gives the whole entry.
//
// The table is checked when it is built as a constant: a case listed twice, a
// raw text used twice or an empty table does not compile.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace korvane {

// The plain entry: a case and its raw text.
template <typename E>
struct EnumName {
  E value;
  std::string_view raw;
};

template <typename Entry, std::size_t N>
class EnumTable {
 public:
  using Enum = std::remove_cvref_t<decltype(Entry::value)>;
  static_assert(std::is_enum_v<Enum>, "an entry's `value` is a case of an enumeration");
  static_assert(N > 0, "a table lists at least one case");

  explicit constexpr EnumTable(const std::array<Entry, N>& entries) : entries_(entries) {
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = i + 1; j < N; ++j) {
        if (entries_[i].value == entries_[j].value) duplicateEntry("a case is listed twice");
        if (entries_[i].raw == entries_[j].raw) duplicateEntry("a raw text is used twice");
      }
    }
  }

  // The entry of `value`. A value the table does not list (only a cast can
  // make one) gets the first entry, so that writers always have a text.
  constexpr const Entry& entry(Enum value) const {
    // Tables are usually written in declaration order; try the direct slot first.
    const auto index = static_cast<std::size_t>(value);
    if (index < N && entries_[index].value == value) return entries_[index];
    for (const Entry& e : entries_) {
      if (e.value == value) return e;
    }
    return entries_[0];
  }

  constexpr std::string_view rawValue(Enum value) const { return entry(value).raw; }

  // The case whose raw text is exactly `raw` (case-sensitive); nothing for any other text.
  constexpr std::optional<Enum> fromRawValue(std::string_view raw) const {
    for (const Entry& e : entries_) {
      if (e.raw == raw) return e.value;
    }
    return std::nullopt;
  }

  // Every case, in table order.
  constexpr std::array<Enum, N> values() const {
    std::array<Enum, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = entries_[i].value;
    return out;
  }

  constexpr const std::array<Entry, N>& entries() const { return entries_; }
  static constexpr std::size_t size() { return N; }

 private:
  // Not constexpr: reaching it while a table is built as a constant stops the build.
  static void duplicateEntry(const char*) {}

  std::array<Entry, N> entries_;
};

// A table of plain {case, raw text} entries.
template <typename E, std::size_t N>
constexpr EnumTable<EnumName<E>, N> enumNames(const EnumName<E> (&entries)[N]) {
  std::array<EnumName<E>, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = entries[i];
  return EnumTable<EnumName<E>, N>(out);
}

// A table of entries that carry more than the raw text.
template <typename Entry, std::size_t N>
constexpr EnumTable<Entry, N> enumTable(const Entry (&entries)[N]) {
  std::array<Entry, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = entries[i];
  return EnumTable<Entry, N>(out);
}

}  // namespace korvane
