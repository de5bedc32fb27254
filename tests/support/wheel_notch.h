#pragma once

// One notch of a mouse wheel over the middle of a widget, as the window system hands it over.

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace korvane::test {

// `dy` 120 turns up (away from the user), -120 down.
inline void wheelNotch(QWidget* widget, int dy) {
  const QPointF at = QRectF(widget->rect()).center();
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

}  // namespace korvane::test
