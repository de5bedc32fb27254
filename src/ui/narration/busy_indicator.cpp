#include "ui/narration/busy_indicator.h"

#include <QPainter>

#include <algorithm>

#include "ui/editorwindow/palette.h"

namespace korvane::ui {

BusyIndicator::BusyIndicator(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal width = std::max(1.5, size_ / 8.0);
  const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
  QPen track(palette::tertiaryText(), width);
  painter.setPen(track);
  painter.drawEllipse(box);
  QPen arc(palette::secondaryText(), width, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(arc);
  painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

}  // namespace korvane::ui
