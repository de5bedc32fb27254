#pragma once

// The lanes of the zoom, speed and trim regions and of the camera positions.
// Each shows its regions as pills (packed into rows where they overlap, the
// camera positions on one row over the webcam's band), adds a region on a
// double-click or from its menu, and moves and resizes regions by dragging.

#include "ui/timeline/pill_lane.h"

namespace korvane::ui::timeline {

class ThumbnailBand;

// Zoom regions: teal pills with the zoom factor; every change rebuilds the
// screen's zoom animation.
class ZoomTrackLane : public PillLane {
  Q_OBJECT

 public:
  static constexpr double kMinimumLength = 0.3;
  explicit ZoomTrackLane(EditorState& state, QWidget* parent = nullptr);
  std::vector<Pill> pills() const override;

 protected:
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;
};

// Speed regions: orange pills with the speed.
class SpeedTrackLane : public PillLane {
  Q_OBJECT

 public:
  static constexpr double kMinimumLength = 0.3;
  explicit SpeedTrackLane(EditorState& state, QWidget* parent = nullptr);
  std::vector<Pill> pills() const override;

 protected:
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;
};

// Trims: red pills with their length. Trims that a drag leaves overlapping
// are merged when it ends.
class TrimTrackLane : public PillLane {
  Q_OBJECT

 public:
  static constexpr double kMinimumLength = 0.2;
  explicit TrimTrackLane(EditorState& state, QWidget* parent = nullptr);
  std::vector<Pill> pills() const override;

 protected:
  Look look() const override;
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  void dragFinished(const Drag& drag) override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;
};

// Camera positions: purple pills labelled with their opacity, on one row
// over the webcam's band.
class CameraTrackLane : public PillLane {
  Q_OBJECT

 public:
  static constexpr double kMinimumLength = 0.2;
  static constexpr double kHeight = 56;
  explicit CameraTrackLane(EditorState& state, QWidget* parent = nullptr);
  std::vector<Pill> pills() const override;
  int rowCount() const override { return 2; }
  // The webcam's pictures under the positions.
  ThumbnailBand* thumbnails() const { return thumbnails_; }

 protected:
  Look look() const override;
  void paintLane(QPainter& p) override;
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;

 private:
  void addAt(double time, double length);

  ThumbnailBand* thumbnails_;
};

}  // namespace korvane::ui::timeline
