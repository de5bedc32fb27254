#include "ui/timeline/region_lanes.h"

#include <QMenu>
#include <QPainter>

#include <array>
#include <cmath>

#include "ui/timeline/lane_regions.h"
#include "ui/timeline/pill_symbols.h"
#include "ui/timeline/thumbnail_band.h"
#include "ui/timeline/timeline_colors.h"

namespace korvane::ui::timeline {

namespace {

using Kind = InspectorSelection::Kind;

QString rangeText(double start, double end) {
  return QString::asprintf("%.1fs – %.1fs", start, end);
}

void clearSelection(EditorState& state) {
  state.select(InspectorSelection{});
}

constexpr std::array<double, 8> kZoomLevels{1.0, 1.2, 1.5, 1.8, 2.0, 2.5, 3.0, 4.0};
constexpr std::array<double, 5> kLaneSpeeds{0.5, 1.5, 2.0, 3.0, 4.0};

}  // namespace

// --- Zoom ------------------------------------------------------------------

ZoomTrackLane::ZoomTrackLane(EditorState& state, QWidget* parent) : PillLane(state, parent) {
  setObjectName("zoomTrack");
}

std::vector<PillLane::Pill> ZoomTrackLane::pills() const {
  return packedPills(state_.zoomRegions(), state_.selectedZoomRegionID());
}

void ZoomTrackLane::paintPill(QPainter& p, const Pill& pill, const QRectF& r) {
  const ZoomRegionModel* region = findRegion(state_.zoomRegions(), pill.id);
  if (!region) return;
  const QColor teal = colors::teal();
  paintPillShape(p, r, pill.selected ? teal : colors::withAlpha(teal, 0.8),
                 pill.selected ? QColor(Qt::white) : QColor(255, 255, 255, 77), pill.selected ? 2 : 1);
  const bool wide = (pill.end - pill.start) * pixelsPerSecond() > 80;
  paintPillContent(p, r, "plus.magnifyingglass", 8, QString::asprintf("%.1fx", region->zoomScale), 10,
                   wide ? rangeText(pill.start, pill.end) : QString(), 8, Qt::white);
}

void ZoomTrackLane::pillClicked(const Uuid& id) {
  state_.select(InspectorSelection::zoomRegion(id));
}

void ZoomTrackLane::laneClicked(QPointF) {
  clearSelection(state_);
}

void ZoomTrackLane::laneDoubleClicked(QPointF pos) {
  state_.addZoomRegion(timeAt(pos.x(), kMinimumLength));
}

void ZoomTrackLane::dragMoved(const Drag& d) {
  std::vector<ZoomRegionModel> list = state_.zoomRegions();
  ZoomRegionModel* region = findRegion(list, d.hit.id);
  if (!region || !applySpanDrag(*region, d, state_.clock().duration(), kMinimumLength)) return;
  state_.setZoomRegions(std::move(list));
}

void ZoomTrackLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  menu.addAction("Delete Zoom", this, [this, id] { state_.removeZoomRegion(id); });
  QMenu* levels = menu.addMenu("Zoom Level");
  for (double level : kZoomLevels) {
    levels->addAction(QString::asprintf("%.1fx", level), this, [this, id, level] {
      std::vector<ZoomRegionModel> list = state_.zoomRegions();
      ZoomRegionModel* region = findRegion(list, id);
      if (!region) return;
      state_.edit("Zoom Level", [&] {
        region->zoomScale = level;
        state_.setZoomRegions(std::move(list));
      });
    });
  }
}

void ZoomTrackLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  const double t = timeAt(pos.x(), kMinimumLength);
  menu.addAction(symbolIcon("plus.magnifyingglass"), "Add Zoom at " + qtext(timelineFormatTime(t)), this,
                 [this, t] { state_.addZoomRegion(t); });
}

// --- Speed -----------------------------------------------------------------

SpeedTrackLane::SpeedTrackLane(EditorState& state, QWidget* parent) : PillLane(state, parent) {
  setObjectName("speedTrack");
}

std::vector<PillLane::Pill> SpeedTrackLane::pills() const {
  return packedPills(state_.speedRegions(), selectedOf(state_, Kind::speedRegion));
}

void SpeedTrackLane::paintPill(QPainter& p, const Pill& pill, const QRectF& r) {
  const SpeedRegionModel* region = findRegion(state_.speedRegions(), pill.id);
  if (!region) return;
  const QColor orange = colors::orange();
  paintPillShape(p, r, pill.selected ? orange : colors::withAlpha(orange, 0.8),
                 pill.selected ? QColor(Qt::white) : orange, pill.selected ? 2 : 1);
  paintPillContent(p, r, region->speed > 1 ? "hare" : "tortoise", 8, qtext(region->label()), 10,
                   r.width() > 80 ? rangeText(pill.start, pill.end) : QString(), 8, Qt::white);
}

void SpeedTrackLane::pillClicked(const Uuid& id) {
  state_.select(InspectorSelection::speedRegion(id));
}

void SpeedTrackLane::laneClicked(QPointF) {
  clearSelection(state_);
}

void SpeedTrackLane::laneDoubleClicked(QPointF pos) {
  state_.addSpeedRegion(timeAt(pos.x(), kMinimumLength), 2.0);
}

void SpeedTrackLane::dragMoved(const Drag& d) {
  std::vector<SpeedRegionModel> list = state_.speedRegions();
  SpeedRegionModel* region = findRegion(list, d.hit.id);
  if (!region || !applySpanDrag(*region, d, state_.clock().duration(), kMinimumLength)) return;
  state_.setSpeedRegions(std::move(list));
}

void SpeedTrackLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  menu.addAction("Remove Speed Change", this, [this, id] { state_.removeSpeedRegion(id); });
  menu.addSeparator();
  for (double speed : SpeedRegionModel::speedOptions) {
    const QString title = speed == 1.0 ? QString("1x (Normal)") : QString::asprintf("%.2gx", speed);
    menu.addAction(title, this, [this, id, speed] {
      std::vector<SpeedRegionModel> list = state_.speedRegions();
      SpeedRegionModel* region = findRegion(list, id);
      if (!region) return;
      state_.edit("Speed", [&] {
        region->speed = speed;
        state_.setSpeedRegions(std::move(list));
      });
    });
  }
}

void SpeedTrackLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  const double t = timeAt(pos.x(), kMinimumLength);
  menu.addSection("Add Speed at " + qtext(timelineFormatTime(t)));
  for (double speed : kLaneSpeeds) {
    menu.addAction(symbolIcon("speedometer"), QString::asprintf("%.1f×", speed), this,
                   [this, t, speed] { state_.addSpeedRegion(t, speed); });
  }
}

// --- Trim ------------------------------------------------------------------

TrimTrackLane::TrimTrackLane(EditorState& state, QWidget* parent) : PillLane(state, parent) {
  setObjectName("trimTrack");
}

std::vector<PillLane::Pill> TrimTrackLane::pills() const {
  return packedPills(state_.trimRegions(), selectedOf(state_, Kind::trimRegion));
}

PillLane::Look TrimTrackLane::look() const {
  Look l;
  l.minPillWidth = 20;
  return l;
}

void TrimTrackLane::paintPill(QPainter& p, const Pill& pill, const QRectF& r) {
  const QColor red = colors::red();
  paintPillShape(p, r, pill.selected ? red : colors::withAlpha(red, 0.7),
                 pill.selected ? QColor(Qt::white) : colors::withAlpha(red, 0.9), pill.selected ? 2 : 1);
  paintPillContent(p, r, "scissors", 8,
                   r.width() > 60 ? QString::asprintf("%.1fs", pill.end - pill.start) : QString(), 10, {}, 8,
                   Qt::white);
}

void TrimTrackLane::pillClicked(const Uuid& id) {
  state_.select(InspectorSelection::trimRegion(id));
}

void TrimTrackLane::laneClicked(QPointF) {
  clearSelection(state_);
}

void TrimTrackLane::laneDoubleClicked(QPointF pos) {
  const double t = timeAt(pos.x(), kMinimumLength);
  state_.addTrimRegion(t, std::min(state_.clock().duration(), t + 1.0));
}

void TrimTrackLane::dragMoved(const Drag& d) {
  std::vector<TrimRegionModel> list = state_.trimRegions();
  TrimRegionModel* region = findRegion(list, d.hit.id);
  if (!region || !applySpanDrag(*region, d, state_.clock().duration(), kMinimumLength)) return;
  state_.setTrimRegions(std::move(list));
}

void TrimTrackLane::dragFinished(const Drag&) {
  state_.tidyTrimRegions();
}

void TrimTrackLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  menu.addAction("Remove Trim", this, [this, id] { state_.removeTrimRegion(id); });
}

void TrimTrackLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  const double t = timeAt(pos.x(), kMinimumLength);
  menu.addAction(symbolIcon("scissors"), "Add Trim at " + qtext(timelineFormatTime(t)), this,
                 [this, t] { state_.addTrimRegion(t, std::min(state_.clock().duration(), t + 1.0)); });
}

// --- Camera ----------------------------------------------------------------

CameraTrackLane::CameraTrackLane(EditorState& state, QWidget* parent)
    : PillLane(state, parent), thumbnails_(new ThumbnailBand(this)) {
  setObjectName("cameraTrack");
}

std::vector<PillLane::Pill> CameraTrackLane::pills() const {
  // One row: overlapping positions lie over one another, later ones on top.
  std::vector<Pill> pills;
  for (const CameraPositionModel& position : state_.cameraPositions()) {
    Pill p;
    p.id = position.id;
    p.start = position.startTime;
    p.end = position.endTime;
    p.selected = state_.selectedCameraPositionID() == position.id;
    pills.push_back(p);
  }
  return pills;
}

PillLane::Look CameraTrackLane::look() const {
  Look l;
  l.pillHeight = 20;
  l.minPillWidth = 36;
  l.radius = 5;
  return l;
}

void CameraTrackLane::paintLane(QPainter& p) {
  if (state_.webcamURL()) {
    // The webcam's stretch of the recording with its pictures, faint under the positions.
    p.fillRect(rect(), colors::withAlpha(colors::controlBackground(), 0.3));
    const QRectF band(0, 4, std::max(0.0, state_.clock().duration() * pixelsPerSecond()), height() - 8);
    p.save();
    p.setOpacity(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::withAlpha(colors::purple(), 0.18));
    p.drawRoundedRect(band, 4, 4);
    thumbnails_->paint(p, state_.webcamURL(), band, pixelsPerSecond(), state_.clock().duration(), 4);
    p.setPen(QPen(colors::withAlpha(colors::purple(), 0.5), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(band.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.restore();
  } else {
    paintBackground(p);
  }
  if (state_.cameraPositions().empty()) paintHint(p);
}

void CameraTrackLane::paintPill(QPainter& p, const Pill& pill, const QRectF& r) {
  const CameraPositionModel* position = findRegion(state_.cameraPositions(), pill.id);
  if (!position) return;
  const QColor base = position->opacity == 0  ? colors::gray()
                      : position->opacity < 1 ? colors::withAlpha(colors::purple(), 0.6)
                                              : colors::purple();
  paintPillShape(p, r, pill.selected ? base : colors::withAlpha(base, 0.85),
                 pill.selected ? QColor(Qt::white) : base, pill.selected ? 2 : 1);
  const bool wide = (pill.end - pill.start) * pixelsPerSecond() > 70;
  paintPillContent(p, r, position->opacity == 0 ? "eye.slash" : "web.camera", 7, qtext(position->label()), 9,
                   wide ? rangeText(pill.start, pill.end) : QString(), 7, Qt::white);
}

void CameraTrackLane::pillClicked(const Uuid& id) {
  state_.select(InspectorSelection::cameraPosition(id));
}

void CameraTrackLane::laneClicked(QPointF) {
  state_.select(InspectorSelection::of(Kind::camera));
}

void CameraTrackLane::addAt(double time, double length) {
  state_.addCameraPosition(time, std::min(state_.clock().duration(), time + length), std::nullopt,
                           std::nullopt, 1.0);
}

void CameraTrackLane::laneDoubleClicked(QPointF pos) {
  addAt(timeAt(pos.x(), kMinimumLength), 1.5);
}

void CameraTrackLane::dragMoved(const Drag& d) {
  std::vector<CameraPositionModel> list = state_.cameraPositions();
  CameraPositionModel* position = findRegion(list, d.hit.id);
  if (!position || !applySpanDrag(*position, d, state_.clock().duration(), kMinimumLength)) return;
  state_.setCameraPositions(std::move(list));
}

void CameraTrackLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  menu.addAction("Delete Camera Position", this, [this, id] { state_.removeCameraPosition(id); });
}

void CameraTrackLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  const double t = timeAt(pos.x(), kMinimumLength);
  menu.addAction(symbolIcon("web.camera"), "Add Camera Transition at " + qtext(timelineFormatTime(t)), this,
                 [this, t] { addAt(t, 1.0); });
}

}  // namespace korvane::ui::timeline
