#include "thumbnailer/preview_window.h"

#include <QKeyEvent>
#include <QPainter>

#include "thumbnailer/thumbnail.h"

namespace korvane::thumbnailer {

void paintPreview(QPainter& painter, const QRect& area, const QImage& image) {
  painter.fillRect(area, Qt::black);
  const QRectF fitted = fittedRect(image.width(), image.height(), area.width(), area.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(fitted.translated(area.topLeft()), image);
}

QSize initialPreviewSize(QSize image, QSize available) {
  if (image.width() <= available.width() && image.height() <= available.height()) return image;
  return image.scaled(available, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

PreviewWindow::PreviewWindow(QImage image) : image_(std::move(image)) {
  setMinimumSize(QSize(160, 120));
}

void PreviewWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintPreview(painter, QRect(QPoint(0, 0), size()), image_);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain &&
      (key == Qt::Key_Escape || key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
    close();
    return;
  }
  QRasterWindow::keyPressEvent(event);
}

}  // namespace korvane::thumbnailer
