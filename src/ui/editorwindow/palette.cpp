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
QColor tertiaryText() {
  return textAt(0.42);
}

QFont monospaced(qreal pointSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(pointSize);
  return font;
}

}  // namespace korvane::ui::palette
