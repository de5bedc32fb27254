#include "ui/editorwindow/image_annotation_view.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"

namespace korvane::ui {

QImage decodeImageFile(const QString& path, QString* why) {
  // The export's own rule, so that the editor shows exactly what an export draws.
  std::string problem;
  QImage image = render::readAnnotationPicture(QFile::encodeName(path).toStdString(), &problem);
  if (image.isNull() && why) *why = QString::fromStdString(problem);
  return image;
}

ImageCache& ImageCache::shared() {
  // Kept for the whole run: loads still under way hand their results to it.
  static ImageCache* cache = new ImageCache;
  return *cache;
}

ImageCache::Status ImageCache::lookup(const QString& path, QImage* image) {
  auto found = entries_.find(path);
  if (found != entries_.end()) {
    if (image && found->status == Status::ready) *image = found->image;
    return found->status;
  }
  if (entries_.size() > 64) entries_.clear();
  entries_.insert(path, Entry{});
  QPointer<ImageCache> self(this);
  QThreadPool::globalInstance()->start([self, path] {
    QImage decoded = decodeImageFile(path);
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, path, decoded = std::move(decoded)] {
          if (!self) return;
          auto entry = self->entries_.find(path);
          if (entry == self->entries_.end()) return;
          entry->status = decoded.isNull() ? Status::failed : Status::ready;
          entry->image = decoded;
          emit self->loaded(path);
        },
        Qt::QueuedConnection);
  });
  return Status::loading;
}

void ImageCache::clear() {
  entries_.clear();
}

QRectF fittedImageRect(QSizeF imageSize, const QRectF& frame, ImageFitMode mode) {
  if (mode == ImageFitMode::stretch || imageSize.isEmpty()) return frame;
  QSizeF size = imageSize.scaled(
      frame.size(), mode == ImageFitMode::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
  QRectF r(QPointF(0, 0), size);
  r.moveCenter(frame.center());
  return r;
}

namespace {

struct KenBurnsPlacement {
  double scale;
  QPointF offset;
};

KenBurnsPlacement kenBurns(const AnnotationModel& a, double time, const QRectF& frame) {
  const KenBurnsTransform t = a.kenBurnsTransform(time);
  const double s = std::max(t.scale, 0.01);
  return {s, QPointF((0.5 - t.focusX) * frame.width() * s, (0.5 - t.focusY) * frame.height() * s)};
}

QRectF placed(const QRectF& fitted, const QRectF& frame, const KenBurnsPlacement& kb) {
  const QPointF c = frame.center();
  QRectF r((fitted.left() - c.x()) * kb.scale + c.x(), (fitted.top() - c.y()) * kb.scale + c.y(),
           fitted.width() * kb.scale, fitted.height() * kb.scale);
  return r.translated(kb.offset);
}

QPainterPath roundedClip(const QRectF& frame, double radius) {
  QPainterPath clip;
  const double r = std::clamp(radius, 0.0, std::min(frame.width(), frame.height()) / 2);
  clip.addRoundedRect(frame, r, r);
  return clip;
}

}  // namespace

void ImageAnnotationView::paint(QPainter& painter, const AnnotationModel& a, double time,
                                const QRectF& frame) {
  QImage image;
  const QString path = QString::fromStdString(a.imagePath);
  const bool ready =
      !path.isEmpty() && ImageCache::shared().lookup(path, &image) == ImageCache::Status::ready;
  const QPainterPath clip = roundedClip(frame, a.imageCornerRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (a.imageShadowEnabled && a.imageShadowOpacity > 0) {
    // A soft shadow: a few widening translucent copies of the clip.
    const int steps = std::clamp(int(a.imageShadowBlur / 2), 1, 12);
    for (int i = steps; i >= 1; --i) {
      const double grow = a.imageShadowBlur * i / steps;
      painter.fillPath(roundedClip(frame.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                                   a.imageCornerRadius + grow / 2),
                       QColor(0, 0, 0, int(255 * a.imageShadowOpacity / (steps * 1.6))));
    }
  }
  painter.setClipPath(clip, Qt::IntersectClip);
  if (ready) {
    const QRectF fitted = fittedImageRect(image.size(), frame, a.imageFitMode);
    painter.drawImage(placed(fitted, frame, kenBurns(a, time, frame)), image);
  } else {
    QPainterPath box = roundedClip(frame, 4);
    painter.fillPath(box, QColor(128, 128, 128, 46));
    const QColor ink = palette::secondaryText();
    const int symbol = int(std::clamp(frame.height() * 0.3, 12.0, 32.0));
    QFont font = painter.font();
    font.setPointSizeF(std::clamp(frame.height() * 0.06, 7.0, 10.0));
    const QFontMetricsF metrics(font);
    const QString text = "Pick an image in the inspector";
    const double total = symbol + 4 + metrics.height();
    const double top = frame.center().y() - total / 2;
    painter.drawPixmap(QPointF(frame.center().x() - symbol / 2.0, top),
                       symbolPixmap("photo", symbol, ink, painter.device()->devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(frame.left(), top + symbol + 4, frame.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop,
                     metrics.elidedText(text, Qt::ElideRight, frame.width()));
  }
  painter.restore();
}

QRectF ImageAnnotationView::drawnRect(const AnnotationModel& a, double time, const QRectF& frame) {
  QImage image;
  const QString path = QString::fromStdString(a.imagePath);
  if (path.isEmpty() || ImageCache::shared().lookup(path, &image) != ImageCache::Status::ready) return frame;
  const QRectF fitted = fittedImageRect(image.size(), frame, a.imageFitMode);
  return placed(fitted, frame, kenBurns(a, time, frame)).intersected(frame);
}

}  // namespace korvane::ui
