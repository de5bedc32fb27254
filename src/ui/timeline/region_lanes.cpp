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

constexpr std::array<double, 8> kZoomLevels{1.0, 1.2, 1.5, 1.8, 2.0, 2.5, 3.0, 4.0};
constexpr std::array<double, 5> kLaneSpeeds{0.5, 1.5, 2.0, 3.0, 4.0};

// What every such lane does alike, through the kinds' table.
template <class K>
std::vector<PillLane::Pill> kindPills(const EditorState& state) {
  const auto& list = K::list(state.regions());
  if constexpr (requires(const typename K::Model& m) { m.fadeInDuration; })
    return packedFadingPills(list, markedOf<K>(state));
  else
    return packedPills(list, markedOf<K>(state));
}

template <class K>
void kindDragMoved(EditorState& state, const PillLane::Drag& d, double minimumLength) {
  auto list = K::list(state.regions());
  auto* region = findRegion(list, d.hit.id);
  if (!region) return;
  bool moved = false;
  if constexpr (requires { region->fadeInDuration; }) moved = applyFadeDrag(*region, d);
  if (!moved && !applySpanDrag(*region, d, state.clock().duration(), minimumLength)) return;
  state.setRegionList<K>(std::move(list));
}

}  // namespace

struct RegionLane::Behaviour {
  const char* objectName;
  double minimumLength;
  Look look;
  std::vector<Pill> (*pills)(const EditorState&);
  int (*rowCount)(const EditorState&);
  void (*dragMoved)(EditorState&, const Drag&, double minimumLength);
  void (*paintPill)(RegionLane&, QPainter&, const Pill&, const QRectF&);
  void (*laneClicked)(RegionLane&);
  void (*add)(RegionLane&, double time);
  void (*fillPillMenu)(RegionLane&, QMenu&, const Uuid&);
  void (*fillLaneMenu)(RegionLane&, QMenu&, double time);
  void (*dragFinished)(RegionLane&);
};

// The looks of the kinds, each with its lane's own menus and additions.
const RegionLane::Behaviour& RegionLane::behaviourOf(Kind kind) {
  auto clear = [](RegionLane& lane) { lane.state_.select(InspectorSelection{}); };
  auto nothing = [](RegionLane&) {};
  auto packedRowCount = []<class K>() {
    return +[](const EditorState& state) { return packedRows(K::list(state.regions())).count; };
  };
  using ZoomKind = RegionKind<Kind::zoomRegion>;
  using SpeedKind = RegionKind<Kind::speedRegion>;
  using TrimKind = RegionKind<Kind::trimRegion>;
  using CameraKind = RegionKind<Kind::cameraPosition>;
  using CodeKind = RegionKind<Kind::codeTyping>;

  static const Behaviour zoom{
      "zoomTrack",
      0.3,
      {},
      &kindPills<ZoomKind>,
      packedRowCount.operator()<ZoomKind>(),
      &kindDragMoved<ZoomKind>,
      [](RegionLane& lane, QPainter& p, const Pill& pill, const QRectF& r) {
        const ZoomRegionModel* region = findRegion(lane.state_.zoomRegions(), pill.id);
        if (!region) return;
        const QColor teal = colors::teal();
        lane.paintPillShape(p, r, pill.selected ? teal : colors::withAlpha(teal, 0.8),
                            pill.selected ? QColor(Qt::white) : QColor(255, 255, 255, 77),
                            pill.selected ? 2 : 1);
        const bool wide = (pill.end - pill.start) * lane.pixelsPerSecond() > 80;
        lane.paintPillContent(p, r, "plus.magnifyingglass", 8, QString::asprintf("%.1fx", region->zoomScale),
                              10, wide ? rangeText(pill.start, pill.end) : QString(), 8, Qt::white);
      },
      clear,
      [](RegionLane& lane, double t) { lane.state_.addZoomRegion(t); },
      [](RegionLane& lane, QMenu& menu, const Uuid& id) {
        EditorState& state = lane.state_;
        menu.addAction("Delete Zoom", &lane, [&state, id] { state.removeZoomRegion(id); });
        QMenu* levels = menu.addMenu("Zoom Level");
        for (double level : kZoomLevels) {
          levels->addAction(QString::asprintf("%.1fx", level), &lane, [&state, id, level] {
            std::vector<ZoomRegionModel> list = state.zoomRegions();
            ZoomRegionModel* region = findRegion(list, id);
            if (!region) return;
            state.edit("Zoom Level", [&] {
              region->zoomScale = level;
              state.setZoomRegions(std::move(list));
            });
          });
        }
      },
      [](RegionLane& lane, QMenu& menu, double t) {
        EditorState& state = lane.state_;
        menu.addAction(symbolIcon("plus.magnifyingglass"), "Add Zoom at " + qtext(timelineFormatTime(t)),
                       &lane, [&state, t] { state.addZoomRegion(t); });
      },
      nothing,
  };

  static const Behaviour speed{
      "speedTrack",
      0.3,
      {},
      &kindPills<SpeedKind>,
      packedRowCount.operator()<SpeedKind>(),
      &kindDragMoved<SpeedKind>,
      [](RegionLane& lane, QPainter& p, const Pill& pill, const QRectF& r) {
        const SpeedRegionModel* region = findRegion(lane.state_.speedRegions(), pill.id);
        if (!region) return;
        const QColor orange = colors::orange();
        lane.paintPillShape(p, r, pill.selected ? orange : colors::withAlpha(orange, 0.8),
                            pill.selected ? QColor(Qt::white) : orange, pill.selected ? 2 : 1);
        lane.paintPillContent(p, r, region->speed > 1 ? "hare" : "tortoise", 8, qtext(region->label()), 10,
                              r.width() > 80 ? rangeText(pill.start, pill.end) : QString(), 8, Qt::white);
      },
      clear,
      [](RegionLane& lane, double t) { lane.state_.addSpeedRegion(t, 2.0); },
      [](RegionLane& lane, QMenu& menu, const Uuid& id) {
        EditorState& state = lane.state_;
        menu.addAction("Remove Speed Change", &lane, [&state, id] { state.removeSpeedRegion(id); });
        menu.addSeparator();
        for (double value : SpeedRegionModel::speedOptions) {
          const QString title = value == 1.0 ? QString("1x (Normal)") : QString::asprintf("%.2gx", value);
          menu.addAction(title, &lane, [&state, id, value] {
            std::vector<SpeedRegionModel> list = state.speedRegions();
            SpeedRegionModel* region = findRegion(list, id);
            if (!region) return;
            state.edit("Speed", [&] {
              region->speed = value;
              state.setSpeedRegions(std::move(list));
            });
          });
        }
      },
      [](RegionLane& lane, QMenu& menu, double t) {
        EditorState& state = lane.state_;
        menu.addSection("Add Speed at " + qtext(timelineFormatTime(t)));
        for (double value : kLaneSpeeds) {
          menu.addAction(symbolIcon("speedometer"), QString::asprintf("%.1f×", value), &lane,
                         [&state, t, value] { state.addSpeedRegion(t, value); });
        }
      },
      nothing,
  };

  static const Behaviour trim{
      "trimTrack",
      0.2,
      [] {
        Look l;
        l.minPillWidth = 20;
        return l;
      }(),
      &kindPills<TrimKind>,
      packedRowCount.operator()<TrimKind>(),
      &kindDragMoved<TrimKind>,
      [](RegionLane& lane, QPainter& p, const Pill& pill, const QRectF& r) {
        const QColor red = colors::red();
        lane.paintPillShape(p, r, pill.selected ? red : colors::withAlpha(red, 0.7),
                            pill.selected ? QColor(Qt::white) : colors::withAlpha(red, 0.9),
                            pill.selected ? 2 : 1);
        lane.paintPillContent(p, r, "scissors", 8,
                              r.width() > 60 ? QString::asprintf("%.1fs", pill.end - pill.start) : QString(),
                              10, {}, 8, Qt::white);
      },
      clear,
      [](RegionLane& lane, double t) {
        lane.state_.addTrimRegion(t, std::min(lane.state_.clock().duration(), t + 1.0));
      },
      [](RegionLane& lane, QMenu& menu, const Uuid& id) {
        EditorState& state = lane.state_;
        menu.addAction("Remove Trim", &lane, [&state, id] { state.removeTrimRegion(id); });
      },
      [](RegionLane& lane, QMenu& menu, double t) {
        EditorState& state = lane.state_;
        menu.addAction(symbolIcon("scissors"), "Add Trim at " + qtext(timelineFormatTime(t)), &lane,
                       [&state, t] { state.addTrimRegion(t, std::min(state.clock().duration(), t + 1.0)); });
      },
      // Trims that a drag leaves overlapping are merged when it ends.
      [](RegionLane& lane) { lane.state_.tidyTrimRegions(); },
  };

  static const Behaviour camera{
      "cameraTrack",
      0.2,
      [] {
        Look l;
        l.pillHeight = 20;
        l.minPillWidth = 36;
        l.radius = 5;
        return l;
      }(),
      // One row: overlapping positions lie over one another, later ones on top.
      [](const EditorState& state) {
        std::vector<Pill> pills;
        for (const CameraPositionModel& position : state.cameraPositions()) {
          Pill p;
          p.id = position.id;
          p.start = position.startTime;
          p.end = position.endTime;
          p.selected = state.selectedCameraPositionID() == position.id;
          pills.push_back(p);
        }
        return pills;
      },
      [](const EditorState&) { return 2; },
      &kindDragMoved<CameraKind>,
      [](RegionLane& lane, QPainter& p, const Pill& pill, const QRectF& r) {
        const CameraPositionModel* position = findRegion(lane.state_.cameraPositions(), pill.id);
        if (!position) return;
        const QColor base = position->opacity == 0  ? colors::gray()
                            : position->opacity < 1 ? colors::withAlpha(colors::purple(), 0.6)
                                                    : colors::purple();
        lane.paintPillShape(p, r, pill.selected ? base : colors::withAlpha(base, 0.85),
                            pill.selected ? QColor(Qt::white) : base, pill.selected ? 2 : 1);
        const bool wide = (pill.end - pill.start) * lane.pixelsPerSecond() > 70;
        lane.paintPillContent(p, r, position->opacity == 0 ? "eye.slash" : "web.camera", 7,
                              qtext(position->label()), 9, wide ? rangeText(pill.start, pill.end) : QString(),
                              7, Qt::white);
      },
      [](RegionLane& lane) { lane.state_.select(InspectorSelection::of(Kind::camera)); },
      [](RegionLane& lane, double t) { lane.addCameraPosition(t, 1.5); },
      [](RegionLane& lane, QMenu& menu, const Uuid& id) {
        EditorState& state = lane.state_;
        menu.addAction("Delete Camera Position", &lane, [&state, id] { state.removeCameraPosition(id); });
      },
      [](RegionLane& lane, QMenu& menu, double t) {
        menu.addAction(symbolIcon("web.camera"), "Add Camera Transition at " + qtext(timelineFormatTime(t)),
                       &lane, [&lane, t] { lane.addCameraPosition(t, 1.0); });
      },
      nothing,
  };

  static const Behaviour code{
      "codeTypingTrack",
      0.5,
      fadingPillLook(),
      &kindPills<CodeKind>,
      packedRowCount.operator()<CodeKind>(),
      &kindDragMoved<CodeKind>,
      [](RegionLane& lane, QPainter& p, const Pill& pill, const QRectF& r) {
        const CodeTypingRegionModel* region = findRegion(lane.state_.codeTypingRegions(), pill.id);
        if (!region) return;
        const QColor indigo = colors::indigo();
        lane.paintPillShape(p, r, pill.selected ? indigo : colors::withAlpha(indigo, 0.7),
                            pill.selected ? QColor(Qt::white) : colors::withAlpha(indigo, 0.9),
                            pill.selected ? 2 : 1);
        lane.paintFadeRamps(p, r, region->fadeInDuration, region->fadeOutDuration,
                            region->endTime - region->startTime, QColor(0, 0, 0, 77), QColor(0, 0, 0, 128));
        lane.paintPillContent(p, r, "chevron.left.forwardslash.chevron.right", 8,
                              r.width() > 50 ? codeTypingTitle(*region) : QString(), 9, {}, 8, Qt::white);
      },
      clear,
      [](RegionLane& lane, double t) { lane.state_.addCodeTypingRegionAt(t); },
      [](RegionLane& lane, QMenu& menu, const Uuid& id) {
        EditorState& state = lane.state_;
        menu.addAction("Delete", &lane, [&state, id] {
          state.removeCodeTypingRegion(id);
          state.select(InspectorSelection{});
        });
      },
      [](RegionLane& lane, QMenu& menu, double t) {
        EditorState& state = lane.state_;
        menu.addAction(symbolIcon("chevron.left.forwardslash.chevron.right"),
                       "Add Code Region at " + qtext(timelineFormatTime(t)), &lane,
                       [&state, t] { state.addCodeTypingRegionAt(t); });
      },
      nothing,
  };

  switch (kind) {
    case Kind::zoomRegion:
      return zoom;
    case Kind::speedRegion:
      return speed;
    case Kind::trimRegion:
      return trim;
    case Kind::cameraPosition:
      return camera;
    default:
      return code;
  }
}

RegionLane::RegionLane(EditorState& state, Kind kind, QWidget* parent)
    : PillLane(state, parent), kind_(kind), behaviour_(behaviourOf(kind)) {
  setObjectName(behaviour_.objectName);
  if (kind_ == Kind::cameraPosition) thumbnails_ = new ThumbnailBand(this);
}

RegionLane::~RegionLane() = default;

double RegionLane::minimumLength() const {
  return behaviour_.minimumLength;
}

std::vector<PillLane::Pill> RegionLane::pills() const {
  return behaviour_.pills(state_);
}

bool RegionLane::shows(EditorState::Property property) const {
  return isSelectionProperty(property) || EditorState::regionKindOf(property) == kind_ ||
         (thumbnails_ && property == EditorState::Property::webcamURL);
}

int RegionLane::rowCount() const {
  return behaviour_.rowCount(state_);
}

PillLane::Look RegionLane::look() const {
  return behaviour_.look;
}

void RegionLane::paintLane(QPainter& p) {
  if (!thumbnails_ || !state_.webcamURL()) return PillLane::paintLane(p);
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
  if (state_.cameraPositions().empty()) paintHint(p);
}

void RegionLane::paintPill(QPainter& p, const Pill& pill, const QRectF& rect) {
  behaviour_.paintPill(*this, p, pill, rect);
}

void RegionLane::pillClicked(const Uuid& id) {
  state_.select(InspectorSelection::of(kind_, id));
}

void RegionLane::laneClicked(QPointF) {
  behaviour_.laneClicked(*this);
}

void RegionLane::laneDoubleClicked(QPointF pos) {
  behaviour_.add(*this, timeAt(pos.x(), minimumLength()));
}

void RegionLane::dragMoved(const Drag& drag) {
  behaviour_.dragMoved(state_, drag, minimumLength());
}

void RegionLane::dragFinished(const Drag&) {
  behaviour_.dragFinished(*this);
}

void RegionLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  behaviour_.fillPillMenu(*this, menu, id);
}

void RegionLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  behaviour_.fillLaneMenu(*this, menu, timeAt(pos.x(), minimumLength()));
}

void RegionLane::addCameraPosition(double time, double length) {
  state_.addCameraPosition(time, std::min(state_.clock().duration(), time + length), std::nullopt,
                           std::nullopt, 1.0);
}

QString RegionLane::codeTypingTitle(const CodeTypingRegionModel& region) {
  if (!region.titleText.empty()) return qtext(region.titleText);
  return QString::fromUtf8(displayName(region.language).data(),
                           static_cast<qsizetype>(displayName(region.language).size()));
}

}  // namespace korvane::ui::timeline
