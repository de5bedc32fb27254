#include "ui/editorwindow/palette.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>

namespace korvane::ui::palette {

namespace {
QColor textAt(double alpha) {
  QColor c = QGuiApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(alpha);
  return c;
}
}  // namespace

QColor primaryText() {
  return textAt(1.0);
}
QColor secondaryText() {
  return textAt(0.62);
}
// The faintest text (values, captions, headers) still stands out from the window by a contrast
// of 4.5 : 1 or more, on the dark theme and on a light one.
QColor tertiaryText() {
  return textAt(0.56);
}

QFont monospaced(qreal pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(pointSize);
  return font;
}

}  // namespace korvane::ui::palette
