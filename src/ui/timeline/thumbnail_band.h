#pragma once

// The pictures of a movie along a lane (the recording's on the video lane, the webcam's on the
// camera lane): a row of pictures as tall as the lane's band, each as wide as the movie's aspect
// ratio makes it, showing the frame at the time under its left edge. Only the pictures the
// lane shows are asked for; they are decoded off the main thread for the lane's zoom and kept
// while the movie stays the same, and the lane is redrawn as they come.

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace korvane {
class ThumbnailStrip;
}

namespace korvane::ui::timeline {

class ThumbnailBand : public QObject {
  Q_OBJECT

 public:
  explicit ThumbnailBand(QWidget* lane);
  ~ThumbnailBand() override;

  // One picture's place on the lane and the time it shows.
  struct Place {
    QRectF rect;
    double time = 0;
  };
  // The places of the pictures that cover the lane's `band` between x = `from` and `to`, for a
  // movie of `aspect` (width ÷ height) shown at `pixelsPerSecond` over `duration` seconds.
  static std::vector<Place> places(const QRectF& band, double aspect, double pixelsPerSecond, double duration,
                                   double from, double to);

  // Draws the pictures of `movie` into `band` (clipped to its rounded shape) where the lane
  // shows it now, and asks for those missing. Draws nothing without a movie or before its
  // first picture is known.
  void paint(QPainter& p, const std::optional<std::filesystem::path>& movie, const QRectF& band,
             double pixelsPerSecond, double duration, double radius);

  // The strip of the movie last painted; null before.
  ThumbnailStrip* strip() const { return strip_.get(); }

 private:
  QPointer<QWidget> lane_;
  std::unique_ptr<ThumbnailStrip> strip_;
};

}  // namespace korvane::ui::timeline
