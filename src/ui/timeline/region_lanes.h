#pragma once

// The lane of one kind of region whose pills only move, resize and fade: zoom
// and speed regions, trims, camera positions and code-typing regions. One
// class, told its kind: the kind's row in the kinds' table (editor/
// region_kinds.h) gives the regions and how they are selected; the kind's
// look here gives its colours, label, menus and what a double-click adds.
// Each lane shows its regions as pills (packed into rows where they overlap;
// the camera positions on one row over the webcam's band), adds a region on a
// double-click or from its menu, and moves, resizes and fades regions by
// dragging.

#include "editor/inspector_selection.h"
#include "model/code_typing_region.h"
#include "ui/timeline/pill_lane.h"

namespace korvane::ui::timeline {

class ThumbnailBand;

class RegionLane : public PillLane {
  Q_OBJECT

 public:
  using Kind = InspectorSelection::Kind;
  // What the lane of one kind does of its own.
  struct Behaviour;

  // The kinds that have such a lane, top to bottom as the timeline shows them.
  static constexpr Kind kKinds[] = {Kind::cameraPosition, Kind::zoomRegion, Kind::speedRegion,
                                    Kind::trimRegion, Kind::codeTyping};
  static constexpr double kCameraHeight = 56;

  RegionLane(EditorState& state, Kind kind, QWidget* parent = nullptr);
  ~RegionLane() override;

  Kind kind() const { return kind_; }
  // The shortest region a drag or a double-click leaves.
  double minimumLength() const;
  std::vector<Pill> pills() const override;
  int rowCount() const override;
  bool shows(EditorState::Property property) const override;
  // The webcam's pictures under the camera positions; null on the other lanes.
  ThumbnailBand* thumbnails() const { return thumbnails_; }

  // A code-typing pill's text: the region's title, or its language's name without one.
  static QString codeTypingTitle(const CodeTypingRegionModel& region);

 protected:
  Look look() const override;
  void paintLane(QPainter& p) override;
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  void dragFinished(const Drag& drag) override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;

 private:
  static const Behaviour& behaviourOf(Kind kind);
  void addCameraPosition(double time, double length);

  Kind kind_;
  const Behaviour& behaviour_;
  ThumbnailBand* thumbnails_ = nullptr;
};

}  // namespace korvane::ui::timeline
