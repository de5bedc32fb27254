#include "ui/timeline/pill_symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace korvane::ui::timeline {

void paintSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn in a 16 × 16 box, scaled to `box`.
  p.translate(box.topLeft());
  p.scale(box.width() / 16.0, box.height() / 16.0);
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  auto filled = [&] {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
  };
  if (name == "plus.magnifyingglass" || name == "minus.magnifyingglass") {
    p.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
    if (name.startsWith("plus")) p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
  } else if (name == "hare") {
    // Three speed lines and a forward wedge.
    p.drawLine(QPointF(1, 5), QPointF(6, 5));
    p.drawLine(QPointF(0, 8), QPointF(5, 8));
    p.drawLine(QPointF(1, 11), QPointF(6, 11));
    filled();
    p.drawPolygon(QPolygonF({QPointF(7, 3), QPointF(15, 8), QPointF(7, 13)}));
  } else if (name == "tortoise") {
    filled();
    p.drawChord(QRectF(2, 4, 11, 10), 0, 180 * 16);
    p.drawEllipse(QPointF(14, 8.5), 1.8, 1.8);
    p.drawRect(QRectF(3.5, 8.5, 2, 3));
    p.drawRect(QRectF(9.5, 8.5, 2, 3));
  } else if (name == "scissors") {
    p.drawEllipse(QPointF(4, 12), 2.5, 2.5);
    p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
    p.drawLine(QPointF(5.5, 10), QPointF(12, 1));
    p.drawLine(QPointF(10.5, 10), QPointF(4, 1));
  } else if (name == "web.camera") {
    filled();
    p.drawRoundedRect(QRectF(1, 4, 10, 8), 2, 2);
    p.drawPolygon(QPolygonF({QPointF(11, 8), QPointF(15, 5), QPointF(15, 11)}));
  } else if (name == "eye.slash") {
    QPainterPath eye;
    eye.moveTo(1, 8);
    eye.quadTo(8, 1, 15, 8);
    eye.quadTo(8, 15, 1, 8);
    p.drawPath(eye);
    p.drawEllipse(QPointF(8, 8), 2, 2);
    p.drawLine(QPointF(2, 14), QPointF(14, 2));
  } else if (name == "music.note") {
    filled();
    p.drawEllipse(QPointF(5, 12.5), 3, 2.3);
    p.drawRect(QRectF(7, 2, 1.8, 10.5));
    p.drawPolygon(QPolygonF({QPointF(7, 2), QPointF(13, 4), QPointF(13, 6.5), QPointF(7, 4.5)}));
  } else if (name == "chevron.left.forwardslash.chevron.right") {
    p.drawPolyline(QPolygonF({QPointF(5, 4), QPointF(1, 8), QPointF(5, 12)}));
    p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(15, 8), QPointF(11, 12)}));
    p.drawLine(QPointF(9.5, 3), QPointF(6.5, 13));
  } else if (name == "textformat") {
    p.drawLine(QPointF(2, 3), QPointF(14, 3));
    p.drawLine(QPointF(8, 3), QPointF(8, 14));
  } else if (name == "arrow.right") {
    p.drawLine(QPointF(1, 8), QPointF(14, 8));
    p.drawPolyline(QPolygonF({QPointF(9, 3), QPointF(14, 8), QPointF(9, 13)}));
  } else if (name == "rectangle") {
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
  } else if (name == "circle") {
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  } else if (name == "light.max") {
    p.drawEllipse(QPointF(8, 8), 3, 3);
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4;
      p.drawLine(QPointF(8 + 5 * std::cos(a), 8 + 5 * std::sin(a)),
                 QPointF(8 + 7 * std::cos(a), 8 + 7 * std::sin(a)));
    }
  } else if (name == "highlighter") {
    filled();
    p.drawPolygon(QPolygonF({QPointF(9, 1), QPointF(15, 7), QPointF(8, 14), QPointF(2, 8)}));
    p.drawRect(QRectF(0, 14.5, 8, 1.5));
  } else if (name == "keyboard") {
    p.drawRoundedRect(QRectF(1, 4, 14, 9), 2, 2);
    for (double x : {4.0, 7.0, 10.0}) p.drawPoint(QPointF(x + 0.5, 7));
    p.drawLine(QPointF(5, 10.5), QPointF(11, 10.5));
  } else if (name == "photo") {
    p.drawRoundedRect(QRectF(1, 2.5, 14, 11), 2, 2);
    p.drawPolyline(
        QPolygonF({QPointF(2, 12), QPointF(6, 7), QPointF(9, 10), QPointF(11, 8), QPointF(14, 11)}));
  } else if (name == "speedometer") {
    p.drawArc(QRectF(1.5, 3, 13, 13), 0, 180 * 16);
    p.drawLine(QPointF(8, 9.5), QPointF(11.5, 5));
  } else if (name == "speaker.slash" || name == "speaker.wave.1" || name == "speaker.wave.3") {
    filled();
    p.drawPolygon(QPolygonF(
        {QPointF(1, 6), QPointF(4, 6), QPointF(8, 2), QPointF(8, 14), QPointF(4, 10), QPointF(1, 10)}));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == "speaker.slash") {
      p.drawLine(QPointF(1, 1), QPointF(15, 15));
    } else {
      p.drawArc(QRectF(6, 5, 6, 6), -60 * 16, 120 * 16);
      if (name == "speaker.wave.3") p.drawArc(QRectF(4, 2, 11, 12), -60 * 16, 120 * 16);
    }
  } else {
    filled();
    p.drawEllipse(QPointF(8, 8), 3, 3);
  }
  p.restore();
}

QIcon symbolIcon(const QString& name) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  paintSymbol(p, name, QRectF(2, 2, 28, 28), QColor(220, 220, 225));
  p.end();
  return QIcon(pixmap);
}

}  // namespace korvane::ui::timeline
