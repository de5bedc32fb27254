#include "ui/recording/symbols.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace korvane::ui::recording {

namespace {

void slash(QPainter& p, const QRectF& b, const QColor& color) {
  p.setPen(QPen(color, b.width() * 0.09, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(b.left() + b.width() * 0.12, b.top() + b.height() * 0.12),
             QPointF(b.right() - b.width() * 0.12, b.bottom() - b.height() * 0.12));
}

void camera(QPainter& p, const QRectF& b, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const QRectF body(b.left() + b.width() * 0.08, b.top() + b.height() * 0.28, b.width() * 0.58,
                    b.height() * 0.44);
  p.drawRoundedRect(body, b.width() * 0.08, b.width() * 0.08);
  QPolygonF lens;
  lens << QPointF(body.right() + b.width() * 0.04, b.center().y())
       << QPointF(b.right() - b.width() * 0.06, b.top() + b.height() * 0.3)
       << QPointF(b.right() - b.width() * 0.06, b.bottom() - b.height() * 0.3);
  p.drawPolygon(lens);
}

void microphone(QPainter& p, const QRectF& b, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const QRectF capsule(b.center().x() - b.width() * 0.14, b.top() + b.height() * 0.1, b.width() * 0.28,
                       b.height() * 0.5);
  p.drawRoundedRect(capsule, capsule.width() / 2, capsule.width() / 2);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, b.width() * 0.07, Qt::SolidLine, Qt::RoundCap));
  const QRectF arc(b.center().x() - b.width() * 0.26, b.top() + b.height() * 0.22, b.width() * 0.52,
                   b.height() * 0.5);
  p.drawArc(arc, 180 * 16, 180 * 16);
  p.drawLine(QPointF(b.center().x(), arc.bottom()), QPointF(b.center().x(), b.bottom() - b.height() * 0.1));
}

void speaker(QPainter& p, const QRectF& b, const QColor& color, bool waves) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  QPolygonF cone;
  const double cy = b.center().y();
  cone << QPointF(b.left() + b.width() * 0.1, cy - b.height() * 0.14)
       << QPointF(b.left() + b.width() * 0.28, cy - b.height() * 0.14)
       << QPointF(b.left() + b.width() * 0.5, cy - b.height() * 0.34)
       << QPointF(b.left() + b.width() * 0.5, cy + b.height() * 0.34)
       << QPointF(b.left() + b.width() * 0.28, cy + b.height() * 0.14)
       << QPointF(b.left() + b.width() * 0.1, cy + b.height() * 0.14);
  p.drawPolygon(cone);
  if (!waves) return;
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, b.width() * 0.07, Qt::SolidLine, Qt::RoundCap));
  for (double r : {0.18, 0.32}) {
    const QRectF arc(b.left() + b.width() * 0.5 - b.width() * r, cy - b.height() * r, 2 * b.width() * r,
                     2 * b.height() * r);
    p.drawArc(arc, -45 * 16, 90 * 16);
  }
}

void eye(QPainter& p, const QRectF& b, const QColor& color) {
  QPainterPath outline;
  outline.moveTo(b.left() + b.width() * 0.06, b.center().y());
  outline.quadTo(b.center().x(), b.top() + b.height() * 0.1, b.right() - b.width() * 0.06, b.center().y());
  outline.quadTo(b.center().x(), b.bottom() - b.height() * 0.1, b.left() + b.width() * 0.06, b.center().y());
  p.setPen(QPen(color, b.width() * 0.07));
  p.setBrush(Qt::NoBrush);
  p.drawPath(outline);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(b.center(), b.width() * 0.12, b.width() * 0.12);
}

}  // namespace

void drawSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF b = box;
  const double w = b.width();
  if (name == "record.circle") {
    p.setPen(QPen(color, w * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b.center(), w * 0.42, w * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(b.center(), w * 0.28, w * 0.28);
  } else if (name == "stop.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(b.center().x() - w * 0.3, b.center().y() - w * 0.3, w * 0.6, w * 0.6), w * 0.08,
                      w * 0.08);
  } else if (name == "pause.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(b.left() + w * 0.22, b.top() + w * 0.18, w * 0.2, w * 0.64), w * 0.05, w * 0.05);
    p.drawRoundedRect(QRectF(b.left() + w * 0.58, b.top() + w * 0.18, w * 0.2, w * 0.64), w * 0.05, w * 0.05);
  } else if (name == "play.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPolygonF triangle;
    triangle << QPointF(b.left() + w * 0.26, b.top() + w * 0.16)
             << QPointF(b.right() - w * 0.16, b.center().y())
             << QPointF(b.left() + w * 0.26, b.bottom() - w * 0.16);
    p.drawPolygon(triangle);
  } else if (name == "xmark.circle.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(b.center(), w * 0.44, w * 0.44);
    p.setPen(QPen(QColor(20, 20, 24), w * 0.09, Qt::SolidLine, Qt::RoundCap));
    const double d = w * 0.16;
    p.drawLine(b.center() + QPointF(-d, -d), b.center() + QPointF(d, d));
    p.drawLine(b.center() + QPointF(-d, d), b.center() + QPointF(d, -d));
  } else if (name == "display") {
    p.setPen(QPen(color, w * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(b.left() + w * 0.08, b.top() + w * 0.14, w * 0.84, w * 0.56), w * 0.06,
                      w * 0.06);
    p.drawLine(QPointF(b.center().x(), b.top() + w * 0.7), QPointF(b.center().x(), b.top() + w * 0.84));
    p.drawLine(QPointF(b.left() + w * 0.3, b.top() + w * 0.86),
               QPointF(b.right() - w * 0.3, b.top() + w * 0.86));
  } else if (name == "macwindow") {
    p.setPen(QPen(color, w * 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF r(b.left() + w * 0.1, b.top() + w * 0.16, w * 0.8, w * 0.68);
    p.drawRoundedRect(r, w * 0.08, w * 0.08);
    p.drawLine(QPointF(r.left(), r.top() + w * 0.18), QPointF(r.right(), r.top() + w * 0.18));
  } else if (name == "rectangle.dashed") {
    p.setPen(QPen(color, w * 0.08, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(b.left() + w * 0.1, b.top() + w * 0.2, w * 0.8, w * 0.6));
  } else if (name == "iphone") {
    p.setPen(QPen(color, w * 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(b.center().x() - w * 0.22, b.top() + w * 0.08, w * 0.44, w * 0.84), w * 0.1,
                      w * 0.1);
  } else if (name == "person.2.wave.2") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (double x : {0.36, 0.64}) {
      p.drawEllipse(QPointF(b.left() + w * x, b.top() + w * 0.36), w * 0.11, w * 0.11);
      p.drawPie(QRectF(b.left() + w * (x - 0.18), b.top() + w * 0.52, w * 0.36, w * 0.36), 0, 180 * 16);
    }
    p.setPen(QPen(color, w * 0.06, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(b.left() + w * 0.02, b.top() + w * 0.2, w * 0.2, w * 0.4), 100 * 16, 160 * 16);
    p.drawArc(QRectF(b.right() - w * 0.22, b.top() + w * 0.2, w * 0.2, w * 0.4), -80 * 16, 160 * 16);
  } else if (name == "video.fill" || name == "video.slash") {
    camera(p, b, color);
    if (name == "video.slash") slash(p, b, color);
  } else if (name == "mic.fill" || name == "mic.slash") {
    microphone(p, b, color);
    if (name == "mic.slash") slash(p, b, color);
  } else if (name == "speaker.wave.2.fill" || name == "speaker.slash") {
    speaker(p, b, color, name == "speaker.wave.2.fill");
    if (name == "speaker.slash") slash(p, b, color);
  } else if (name == "eye" || name == "eye.slash") {
    eye(p, b, color);
    if (name == "eye.slash") slash(p, b, color);
  } else if (name == "checkmark") {
    p.setPen(QPen(color, w * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPolygonF tick;
    tick << QPointF(b.left() + w * 0.18, b.center().y())
         << QPointF(b.left() + w * 0.42, b.bottom() - w * 0.24)
         << QPointF(b.right() - w * 0.16, b.top() + w * 0.22);
    p.drawPolyline(tick);
  } else if (name == "arrow.counterclockwise") {
    p.setPen(QPen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(b.left() + w * 0.18, b.top() + w * 0.18, w * 0.64, w * 0.64);
    p.drawArc(arc, 110 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPolygonF head;
    const QPointF tip(arc.center().x() - w * 0.1, arc.top());
    head << tip + QPointF(-w * 0.16, 0) << tip + QPointF(w * 0.04, -w * 0.14)
         << tip + QPointF(w * 0.04, w * 0.14);
    p.drawPolygon(head);
  } else if (name == "line.3.horizontal") {
    p.setPen(QPen(color, w * 0.09, Qt::SolidLine, Qt::RoundCap));
    for (const double y : {0.28, 0.5, 0.72})
      p.drawLine(QPointF(b.left() + w * 0.18, b.top() + w * y),
                 QPointF(b.right() - w * 0.18, b.top() + w * y));
  }
  p.restore();
}

QIcon symbolIcon(const QString& name, const QColor& color, int size) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawSymbol(painter, name, QRectF(0, 0, size, size), color);
    painter.end();
    icon.addPixmap(pixmap, QIcon::Normal);
    QPixmap dimmed(pixmap.size());
    dimmed.setDevicePixelRatio(ratio);
    dimmed.fill(Qt::transparent);
    QPainter d(&dimmed);
    d.setOpacity(0.35);
    d.drawPixmap(0, 0, pixmap);
    d.end();
    icon.addPixmap(dimmed, QIcon::Disabled);
  }
  return icon;
}

void setSymbol(QAbstractButton* button, const QString& name, const QColor& color, int size) {
  button->setIcon(symbolIcon(name, color, size));
  button->setIconSize(QSize(size, size));
  button->setProperty("symbolName", name);
}

}  // namespace korvane::ui::recording
