#pragma once

#include <string>
#include <string_view>

namespace korvane {

// An sRGB colour, each component a double in 0…1.
struct Color {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;

  // Reads "#RRGGBB" or "#RRGGBBAA" (either case, surrounding white space ignored).
  // Never fails: a text that is not a colour gives opaque black.
  static Color fromHex(std::string_view text);

  // "#RRGGBB" when the colour is opaque, else "#RRGGBBAA"; upper-case digits.
  // Components outside 0…1 are clamped.
  std::string hexString() const;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace korvane
