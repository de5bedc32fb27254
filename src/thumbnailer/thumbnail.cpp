#include "thumbnailer/thumbnail.h"

#include <QPainter>

namespace korvane::thumbnailer {

namespace {

double aspect(double width, double height) {
  return height >= 1 ? width / height : width;
}

}  // namespace

QRectF fittedRect(double imageWidth, double imageHeight, double boxWidth, double boxHeight) {
  const double imageAspect = aspect(imageWidth, imageHeight);
  const double boxAspect = aspect(boxWidth, boxHeight);
  if (imageAspect > boxAspect) {
    const double height = boxWidth / imageAspect;
    return {0, (boxHeight - height) * 0.5, boxWidth, height};
  }
  const double width = boxHeight * imageAspect;
  return {(boxWidth - width) * 0.5, 0, width, boxHeight};
}

QImage renderThumbnail(const QImage& image, int size) {
  QImage thumbnail(size, size, QImage::Format_ARGB32_Premultiplied);
  thumbnail.fill(Qt::transparent);
  QPainter painter(&thumbnail);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(fittedRect(image.width(), image.height(), size, size), image);
  painter.end();
  return thumbnail;
}

}  // namespace korvane::thumbnailer
