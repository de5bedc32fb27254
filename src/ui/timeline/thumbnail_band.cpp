#include "ui/timeline/thumbnail_band.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "analysis/thumbnail_strip.h"
#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui::timeline {

ThumbnailBand::ThumbnailBand(QWidget* lane) : QObject(lane), lane_(lane) {}

ThumbnailBand::~ThumbnailBand() = default;

std::vector<ThumbnailBand::Place> ThumbnailBand::places(const QRectF& band, double aspect,
                                                        double pixelsPerSecond, double duration, double from,
                                                        double to) {
  std::vector<Place> out;
  if (!(aspect > 0) || !(pixelsPerSecond > 0) || !(duration > 0) || band.height() < 1) return out;
  const double width = band.height() * aspect;
  const double end = std::min(band.right(), duration * pixelsPerSecond);
  const double left = std::max(from, band.left());
  const double right = std::min(to, end);
  if (!(right > left)) return out;
  const auto first = static_cast<long long>(std::floor((left - band.left()) / width));
  const auto last = static_cast<long long>(std::floor((right - band.left()) / width));
  for (long long i = std::max(0LL, first); i <= last; ++i) {
    const double x = band.left() + static_cast<double>(i) * width;
    if (x >= end) break;
    out.push_back({QRectF(x, band.top(), width, band.height()), x / pixelsPerSecond});
  }
  return out;
}

void ThumbnailBand::paint(QPainter& p, const std::optional<std::filesystem::path>& movie, const QRectF& band,
                          double pixelsPerSecond, double duration, double radius) {
  if (!movie || !lane_) {
    strip_.reset();
    return;
  }
  if (!strip_ || strip_->movie() != *movie) {
    strip_ = std::make_unique<ThumbnailStrip>(*movie);
    connect(strip_.get(), &ThumbnailStrip::picturesChanged, lane_.data(), qOverload<>(&QWidget::update));
  }
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const int pixels = std::max(1, static_cast<int>(std::lround(band.height() * ratio)));
  if (strip_->aspectRatio() == 0) {
    strip_->want({}, pixels);
    return;
  }
  // The pictures wanted: those on screen now (all of the lane when it is drawn off screen).
  QRect shown = lane_->visibleRegion().boundingRect();
  if (shown.isEmpty()) shown = lane_->rect();
  const std::vector<Place> wanted =
      places(band, strip_->aspectRatio(), pixelsPerSecond, duration, shown.left(), shown.right() + 1);
  std::vector<double> times;
  times.reserve(wanted.size());
  for (const Place& place : wanted) times.push_back(place.time);
  strip_->want(times, pixels);

  const QRectF drawn = p.clipBoundingRect().isEmpty() ? QRectF(shown) : p.clipBoundingRect();
  p.save();
  // The band's rounded ends clip the pictures only where the part drawn comes near them: a
  // rectangle clips much faster than a path (the playhead's stripe is repainted on every tick).
  const QRectF near = shapeNear(band, drawn, radius + 4);
  if (drawn.left() > band.left() + radius && drawn.right() < band.right() - radius) {
    p.setClipRect(near, Qt::IntersectClip);
  } else {
    QPainterPath shape;
    shape.addRoundedRect(near, radius, radius);
    p.setClipPath(shape, Qt::IntersectClip);
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Until its own picture comes, a place shows the nearest one decoded (from an earlier zoom).
  const double tolerance = band.height() * strip_->aspectRatio() / pixelsPerSecond;
  for (const Place& place :
       places(band, strip_->aspectRatio(), pixelsPerSecond, duration, drawn.left(), drawn.right() + 1)) {
    const QImage image = strip_->picture(place.time, pixels, tolerance);
    if (!image.isNull()) p.drawImage(place.rect, image);
  }
  p.restore();
}

}  // namespace korvane::ui::timeline
