#pragma once

// The timeline's named colours (sRGB, as the dark theme shows them).

#include <QColor>

namespace korvane::ui::timeline::colors {
inline QColor blue() {
  return {0x0A, 0x84, 0xFF};
}
inline QColor green() {
  return {0x30, 0xD1, 0x58};
}
inline QColor cyan() {
  return {0x64, 0xD2, 0xFF};
}
inline QColor pink() {
  return {0xFF, 0x37, 0x5F};
}
inline QColor purple() {
  return {0xBF, 0x5A, 0xF2};
}
inline QColor orange() {
  return {0xFF, 0x9F, 0x0A};
}
inline QColor red() {
  return {0xFF, 0x45, 0x3A};
}
inline QColor yellow() {
  return {0xFF, 0xD6, 0x0A};
}
inline QColor indigo() {
  return {0x5E, 0x5C, 0xE6};
}
inline QColor teal() {
  return {0x40, 0xC8, 0xE0};
}
inline QColor gray() {
  return {0x8E, 0x8E, 0x93};
}
inline QColor controlBackground() {
  return {0x1E, 0x1E, 0x1E};
}
inline QColor secondaryText() {
  return {0xFF, 0xFF, 0xFF, 140};
}
inline QColor tertiaryText() {
  return {0xFF, 0xFF, 0xFF, 64};
}
inline QColor withAlpha(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
  return c;
}
}  // namespace korvane::ui::timeline::colors
