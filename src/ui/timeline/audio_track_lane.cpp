#include "ui/timeline/audio_track_lane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "ui/timeline/pill_symbols.h"
#include "ui/timeline/timeline_colors.h"
#include "ui/timeline/timeline_helpers.h"
#include "ui/timeline/waveform_painter.h"

namespace korvane::ui::timeline {

namespace {
constexpr double kPillHeight = 20;
constexpr int kVolumePresets[] = {0, 25, 50, 75, 100, 125, 150, 200};

QColor baseColor(double gain, const QColor& color) {
  if (gain == 0) return colors::red();
  if (gain < 1) return colors::withAlpha(color, 0.6);
  if (gain > 1) return colors::orange();
  return color;
}

}  // namespace

AudioTrackLane::AudioTrackLane(EditorState& state, AudioTrack track, QWidget* parent)
    : PillLane(state, parent), track_(track) {
  setObjectName(track == AudioTrack::mic ? "audioTrack_Mic" : "audioTrack_System");
  setFixedHeight(kHeight);
}

QString AudioTrackLane::label() const {
  return track_ == AudioTrack::mic ? "Mic" : "System";
}

QColor AudioTrackLane::color() const {
  return track_ == AudioTrack::mic ? colors::green() : colors::cyan();
}

bool AudioTrackLane::hasMedia() const {
  return track_ == AudioTrack::mic ? state_.micAudioURL().has_value() : state_.systemAudioURL().has_value();
}

std::vector<AudioGainRegionModel> AudioTrackLane::regions() const {
  return track_ == AudioTrack::mic ? state_.micGainRegions() : state_.systemGainRegions();
}

void AudioTrackLane::writeRegions(std::vector<AudioGainRegionModel> regions) {
  if (track_ == AudioTrack::mic) {
    state_.setMicGainRegions(std::move(regions));
  } else {
    state_.setSystemGainRegions(std::move(regions));
  }
}

bool AudioTrackLane::muted() const {
  return track_ == AudioTrack::mic ? state_.micMuted() : state_.systemMuted();
}

double AudioTrackLane::volume() const {
  return track_ == AudioTrack::mic ? state_.micVolume() : state_.systemAudioVolume();
}

std::optional<Uuid> AudioTrackLane::selectedRegion() const {
  const InspectorSelection selection = state_.inspectorSelection();
  const auto kind = track_ == AudioTrack::mic ? InspectorSelection::Kind::micGainRegion
                                              : InspectorSelection::Kind::systemGainRegion;
  if (selection.kind != kind) return std::nullopt;
  return selection.id;
}

QRectF AudioTrackLane::barRect() const {
  const double width = std::max(0.0, state_.clock().duration() * pixelsPerSecond() - 4);
  return {2, (kHeight - 26) / 2.0, width, 26};
}

PillLane::Look AudioTrackLane::look() const {
  Look l;
  l.pillHeight = kPillHeight;
  l.minPillWidth = gain::kMinimumPillWidth;
  l.radius = 5;
  return l;
}

bool AudioTrackLane::shows(EditorState::Property property) const {
  using P = EditorState::Property;
  if (isSelectionProperty(property)) return true;
  if (track_ == AudioTrack::mic)
    return property == P::micGainRegions || property == P::micWaveform || property == P::micVolume ||
           property == P::micMuted || property == P::micAudioURL;
  return property == P::systemGainRegions || property == P::systemWaveform ||
         property == P::systemAudioVolume || property == P::systemMuted || property == P::systemAudioURL;
}

std::vector<PillLane::Pill> AudioTrackLane::pills() const {
  const std::optional<Uuid> selected = selectedRegion();
  std::vector<Pill> out;
  for (const AudioGainRegionModel& r : regions()) {
    Pill p;
    p.id = r.id;
    p.start = r.startTime;
    p.end = r.endTime;
    p.selected = selected && *selected == r.id;
    out.push_back(p);
  }
  return out;
}

void AudioTrackLane::paintLane(QPainter& p) {
  paintBackground(p);
  const QColor c = color();
  if (!hasMedia()) {
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    p.setPen(colors::secondaryText());
    p.drawText(QRectF(8, 0, width() - 8, kHeight), Qt::AlignVCenter | Qt::AlignLeft,
               "No " + label().toLower() + " audio");
    return;
  }
  const bool isMuted = muted();
  const double level = std::min(1.0, volume());
  // Track bar: frame, level, waveform, badge.
  const QRectF bar = barRect();
  // Of the bar, the part near what is repainted: its ends the cut makes are not.
  const QRectF shownBar = shapeNear(bar, exposedRect(), 8);
  QPainterPath barPath;
  barPath.addRoundedRect(shownBar.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.setPen(QPen(colors::withAlpha(c, isMuted ? 0.2 : 0.4), 1));
  p.setBrush(colors::withAlpha(c, isMuted ? 0.08 : 0.2));
  p.drawPath(barPath);
  if (!isMuted && level > 0) {
    QPainterPath fill;
    fill.addRoundedRect(QRectF(shownBar.left(), bar.bottom() - level * 26, shownBar.width(), level * 26), 4,
                        4);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::withAlpha(c, level * 0.25 + 0.15));
    p.drawPath(fill);
  }
  const EditorState::Waveform waveform =
      track_ == AudioTrack::mic ? state_.micWaveform() : state_.systemWaveform();
  p.save();
  p.setOpacity(isMuted ? 0.15 : (volume() > 0 ? 1.0 : 0.3));
  paintWaveform(p, bar.adjusted(4, 0, -4, 0), waveform.get(), c, state_.clock().duration(), exposedRect());
  p.restore();
  const QString badge = isMuted ? QString("Muted") : QString::fromStdString(percentLabel(volume()));
  QFont font = p.font();
  font.setPixelSize(9);
  font.setWeight(QFont::Medium);
  p.setFont(font);
  const double textWidth = QFontMetricsF(font).horizontalAdvance(badge);
  const QRectF capsule(bar.left() + 3, bar.center().y() - 7, 6 + 8 + 2 + textWidth + 6, 14);
  p.setPen(Qt::NoPen);
  p.setBrush(colors::withAlpha(isMuted ? colors::red() : c, 0.6));
  p.drawRoundedRect(capsule, 7, 7);
  const QRectF icon(capsule.left() + 6, capsule.top() + 3, 8, 8);
  paintSymbol(p, isMuted || volume() <= 0 ? "speaker.slash" : "speaker.wave.1", icon,
              QColor(255, 255, 255, 204));
  p.setPen(QColor(255, 255, 255, 204));
  p.drawText(QRectF(icon.right() + 2, capsule.top(), textWidth + 1, capsule.height()), Qt::AlignVCenter,
             badge);
}

void AudioTrackLane::paintPill(QPainter& p, const Pill& pill, const QRectF& r) {
  const auto list = regions();
  auto region = std::find_if(list.begin(), list.end(), [&](const auto& g) { return g.id == pill.id; });
  if (region == list.end()) return;
  const QColor base = baseColor(region->gain, color());
  paintPillShape(p, r, pill.selected ? base : colors::withAlpha(base, 0.85),
                 pill.selected ? QColor(Qt::white) : base, pill.selected ? 2 : 1);
  const QString symbol =
      region->gain == 0 ? "speaker.slash" : (region->gain > 1 ? "speaker.wave.3" : "speaker.wave.1");
  const QString range = (pill.end - pill.start) * pixelsPerSecond() > gain::kRangeTextWidth
                            ? QString::asprintf("%.1fs – %.1fs", pill.start, pill.end)
                            : QString();
  paintPillContent(p, r, symbol, 7, QString::fromStdString(region->label()), 9, range, 7, Qt::white);
}

void AudioTrackLane::pillClicked(const Uuid& id) {
  state_.select(track_ == AudioTrack::mic ? InspectorSelection::micGainRegion(id)
                                          : InspectorSelection::systemGainRegion(id));
}

void AudioTrackLane::laneClicked(QPointF) {
  state_.select(InspectorSelection::of(track_ == AudioTrack::mic ? InspectorSelection::Kind::micAudio
                                                                 : InspectorSelection::Kind::systemAudio));
}

void AudioTrackLane::laneDoubleClicked(QPointF pos) {
  addRegionAt(pos.x() / pixelsPerSecond());
}

QString AudioTrackLane::dragName(Part part) const {
  return part == Part::pill ? "Move Gain" : "Resize Gain";
}

void AudioTrackLane::dragMoved(const Drag& d) {
  auto list = regions();
  auto region = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == d.hit.id; });
  if (region == list.end()) return;
  const double duration = state_.clock().duration();
  switch (d.hit.part) {
    case Part::pill: {
      const Span span = movedSpan(d.atStart.start, d.length(), d.dt(), duration);
      region->startTime = span.start;
      region->endTime = span.end;
      break;
    }
    case Part::leftHandle:
      region->startTime = resizedStart(d.time(), region->endTime, gain::kMinimumLength);
      break;
    case Part::rightHandle:
      region->endTime = resizedEnd(d.time(), region->startTime, duration, gain::kMinimumLength);
      break;
    default:
      return;
  }
  writeRegions(std::move(list));
}

void AudioTrackLane::addRegionAt(double time) {
  const std::optional<Span> span =
      addedSpan(time, state_.clock().duration(), gain::kDefaultLength, gain::kMinimumLength);
  if (!span) return;
  if (track_ == AudioTrack::mic) {
    state_.addMicGainRegion(span->start, span->end, gain::kDefaultGain);
  } else {
    state_.addSystemGainRegion(span->start, span->end, gain::kDefaultGain);
  }
}

void AudioTrackLane::toggleMute() {
  // Muting is how the track is listened to, not an edit of the project.
  if (track_ == AudioTrack::mic) {
    state_.setMicMuted(!state_.micMuted());
  } else {
    state_.setSystemMuted(!state_.systemMuted());
  }
  state_.updatePlayerVolumes();
}

void AudioTrackLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  menu.addAction("Remove Gain Region", this, [this, id] {
    if (track_ == AudioTrack::mic) {
      state_.removeMicGainRegion(id);
    } else {
      state_.removeSystemGainRegion(id);
    }
  });
  menu.addSeparator();
  QMenu* presets = menu.addMenu("Set Gain");
  for (const auto& preset : AudioGainRegionModel::dBLabels) {
    const double value = preset.gain;
    presets->addAction(QString::fromStdString(std::string(preset.db)), this, [this, id, value] {
      auto list = regions();
      auto region = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == id; });
      if (region == list.end()) return;
      state_.edit("Set Gain", [&] {
        region->gain = value;
        writeRegions(std::move(list));
      });
    });
  }
}

void AudioTrackLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  const double time = timeAt(pos.x(), 0);
  menu.addAction("Add Gain Region at " + QString::fromStdString(timelineFormatTime(time)), this,
                 [this, time] { addRegionAt(time); });
  menu.addSeparator();
  menu.addAction(muted() ? "Unmute Track" : "Mute Track", this, [this] { toggleMute(); });
  menu.addSeparator();
  for (int percent : kVolumePresets) {
    menu.addAction(QString::number(percent) + "%", this, [this, percent] {
      state_.edit("Volume", [&] {
        if (track_ == AudioTrack::mic) {
          state_.setMicVolume(percent / 100.0);
        } else {
          state_.setSystemAudioVolume(percent / 100.0);
        }
      });
    });
  }
}

}  // namespace korvane::ui::timeline
