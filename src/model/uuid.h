#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// A 128-bit identifier. New ones are random (version 4); the text form is the
// canonical 8-4-4-4-12 layout in upper case, and parsing accepts either case.
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil identifier (all zero).
  constexpr Uuid() = default;
  explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

  static Uuid generate();
  static std::optional<Uuid> parse(std::string_view text);

  std::string toString() const;
  const Bytes& bytes() const { return bytes_; }
  bool isNil() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace korvane

template <>
struct std::hash<korvane::Uuid> {
  std::size_t operator()(const korvane::Uuid& id) const noexcept;
};
