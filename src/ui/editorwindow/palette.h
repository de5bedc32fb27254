#pragma once

// The few named colours and fonts of the editor window. Text colours follow
// the application's palette, so they read on light and dark themes alike.

#include <QColor>
#include <QFont>

namespace korvane::ui::palette {

QColor primaryText();
QColor secondaryText();
QColor tertiaryText();
// The system blue of selection outlines, and the orange of an arrow's head.
inline QColor systemBlue() {
  return QColor(0x0A, 0x84, 0xFF);
}
inline QColor systemOrange() {
  return QColor(0xFF, 0x9F, 0x0A);
}
// The monospaced font at `pointSize`.
QFont monospaced(qreal pointSize);

}  // namespace korvane::ui::palette
