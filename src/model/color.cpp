#include "model/color.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace korvane {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a hexadecimal number from the start of the text the way a lenient
// scanner does: leading white space and an optional "0x" are skipped, and
// digits are read up to the first non-digit. No digits give 0.
std::uint64_t scanHex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  // Skipping "0x" never changes the value: a lone "0" reads as 0 either way.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = hexDigit(text[i]);
    if (d < 0) break;
    value = (value << 4) | static_cast<std::uint64_t>(d);
  }
  return value;
}

int toByte(double component) {
  double scaled = std::round(component * 255.0);  // halves away from zero
  if (!std::isfinite(scaled)) return 0;
  return static_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

Color Color::fromHex(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;

  std::string rest;
  rest.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i)
    if (text[i] != '#') rest.push_back(text[i]);

  const std::uint64_t n = scanHex(rest);
  auto byte = [n](int shift) { return static_cast<double>((n >> shift) & 0xFF) / 255.0; };
  if (rest.size() == 6) return {byte(16), byte(8), byte(0), 1.0};
  if (rest.size() == 8) return {byte(24), byte(16), byte(8), byte(0)};
  return {0.0, 0.0, 0.0, 1.0};
}

std::string Color::hexString() const {
  const int r = toByte(red), g = toByte(green), b = toByte(blue);
  const double scaledAlpha = std::round(alpha * 255.0);
  char buffer[16];
  if (!(scaledAlpha < 255.0)) {  // 255 or more (a NaN alpha counts as opaque)
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", r, g, b);
  } else {
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", r, g, b, toByte(alpha));
  }
  return buffer;
}

}  // namespace korvane
