#include "ui/timeline/audio_track_lane.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "ui/timeline/timeline_colors.h"
#include "ui/timeline/timeline_helpers.h"
#include "ui/timeline/waveform_painter.h"

namespace korvane::ui::timeline {

namespace {
constexpr double kPillHeight = 20;
constexpr double kHandleWidth = 10;
constexpr double kHandleHeight = 26;
constexpr double kMoveThreshold = 3;
constexpr double kHandleThreshold = 1;
constexpr int kVolumePresets[] = {0, 25, 50, 75, 100, 125, 150, 200};

QColor baseColor(double gain, const QColor& color) {
  if (gain == 0) return colors::red();
  if (gain < 1) return colors::withAlpha(color, 0.6);
  if (gain > 1) return colors::orange();
  return color;
}

QString text(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

AudioTrackLane::AudioTrackLane(EditorState& state, AudioTrack track, QWidget* parent)
    : QWidget(parent), state_(state), track_(track) {
  setObjectName(track == AudioTrack::mic ? "audioTrack_Mic" : "audioTrack_System");
  setMouseTracking(true);
  setFixedHeight(kHeight);
  connect(&state_, &EditorState::regionsChanged, this, qOverload<>(&QWidget::update));
  connect(&state_, &EditorState::audioMixChanged, this, qOverload<>(&QWidget::update));
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property) { update(); });
}

void AudioTrackLane::setPixelsPerSecond(double pixelsPerSecond) {
  if (pixelsPerSecond_ == pixelsPerSecond) return;
  pixelsPerSecond_ = pixelsPerSecond;
  update();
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
  const double width = std::max(0.0, state_.duration() * pixelsPerSecond_ - 4);
  return {2, (kHeight - 26) / 2.0, width, 26};
}

QRectF AudioTrackLane::pillRect(const AudioGainRegionModel& region) const {
  double start = region.startTime;
  double end = region.endTime;
  if (preview_ && preview_->id == region.id) {
    start = preview_->start;
    end = preview_->end;
  }
  const double width = std::max(gain::kMinimumPillWidth, (end - start) * pixelsPerSecond_);
  return {start * pixelsPerSecond_, (kHeight - kPillHeight) / 2.0, width, kPillHeight};
}

AudioTrackLane::Hit AudioTrackLane::hitTest(QPointF pos) const {
  if (!hasMedia()) return {};
  const auto list = regions();
  // Reverse paint order: later regions lie over earlier ones, handles over pills.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const QRectF pill = pillRect(*it);
    const double endX = (preview_ && preview_->id == it->id ? preview_->end : it->endTime) * pixelsPerSecond_;
    const QRectF right(endX - kHandleWidth, (kHeight - kHandleHeight) / 2.0, kHandleWidth, kHandleHeight);
    const QRectF left(pill.left(), (kHeight - kHandleHeight) / 2.0, kHandleWidth, kHandleHeight);
    if (right.contains(pos)) return {Part::rightHandle, it->id};
    if (left.contains(pos)) return {Part::leftHandle, it->id};
    if (pill.contains(pos)) return {Part::pill, it->id};
  }
  return {};
}

void AudioTrackLane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), colors::withAlpha(colors::controlBackground(), 0.3));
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
  QPainterPath barPath;
  barPath.addRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.setPen(QPen(colors::withAlpha(c, isMuted ? 0.2 : 0.4), 1));
  p.setBrush(colors::withAlpha(c, isMuted ? 0.08 : 0.2));
  p.drawPath(barPath);
  if (!isMuted && level > 0) {
    QPainterPath fill;
    fill.addRoundedRect(QRectF(bar.left(), bar.bottom() - level * 26, bar.width(), level * 26), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::withAlpha(c, level * 0.25 + 0.15));
    p.drawPath(fill);
  }
  const EditorState::Waveform waveform =
      track_ == AudioTrack::mic ? state_.micWaveform() : state_.systemWaveform();
  p.save();
  p.setOpacity(isMuted ? 0.15 : (volume() > 0 ? 1.0 : 0.3));
  paintWaveform(p, bar.adjusted(4, 0, -4, 0), waveform.get(), c, state_.duration());
  p.restore();
  {
    const QString badge = isMuted ? QString("Muted") : text(percentLabel(volume()));
    QFont font = p.font();
    font.setPixelSize(9);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(badge);
    const QRectF capsule(bar.left() + 3, bar.center().y() - 7, 6 + 8 + 2 + textWidth + 6, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::withAlpha(isMuted ? colors::red() : c, 0.6));
    p.drawRoundedRect(capsule, 7, 7);
    p.setPen(QColor(255, 255, 255, 204));
    // The speaker: a small box and cone, slashed while silent.
    const QRectF icon(capsule.left() + 6, capsule.top() + 3, 8, 8);
    p.setBrush(QColor(255, 255, 255, 204));
    p.drawPolygon(QPolygonF({icon.topLeft() + QPointF(0, 2.5), icon.topLeft() + QPointF(2, 2.5),
                             icon.topLeft() + QPointF(5, 0), icon.topLeft() + QPointF(5, 8),
                             icon.topLeft() + QPointF(2, 5.5), icon.topLeft() + QPointF(0, 5.5)}));
    if (isMuted || volume() <= 0) p.drawLine(icon.topLeft(), icon.bottomRight());
    p.drawText(QRectF(icon.right() + 2, capsule.top(), textWidth + 1, capsule.height()), Qt::AlignVCenter,
               badge);
  }
  // Gain pills, each with its handles above it.
  const std::optional<Uuid> selected = selectedRegion();
  for (const AudioGainRegionModel& region : regions()) {
    const QRectF pill = pillRect(region);
    const bool isSelected = selected && *selected == region.id;
    const QColor base = baseColor(region.gain, c);
    QPainterPath shape;
    shape.addRoundedRect(pill, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(isSelected ? base : colors::withAlpha(base, 0.85));
    p.drawPath(shape);
    const double border = isSelected ? 2 : 1;
    p.setPen(QPen(isSelected ? QColor(Qt::white) : base, border));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(pill.adjusted(border / 2, border / 2, -border / 2, -border / 2), 5, 5);
    QFont font = p.font();
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    QString caption = text(region.label());
    const double start = preview_ && preview_->id == region.id ? preview_->start : region.startTime;
    const double end = preview_ && preview_->id == region.id ? preview_->end : region.endTime;
    if ((end - start) * pixelsPerSecond_ > gain::kRangeTextWidth) {
      // The range only where it fits beside the level.
      const QString withRange = caption + QString::asprintf("  %.1fs – %.1fs", start, end);
      if (QFontMetricsF(font).horizontalAdvance(withRange) <= pill.width() - 20) caption = withRange;
    }
    p.drawText(pill.adjusted(10, 0, -10, 0), Qt::AlignCenter, caption);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 153));
    p.drawRoundedRect(QRectF(pill.left() + 3.5, kHeight / 2.0 - 7, 3, 14), 2, 2);
    p.drawRoundedRect(QRectF(end * pixelsPerSecond_ - 6.5, kHeight / 2.0 - 7, 3, 14), 2, 2);
  }
}

void AudioTrackLane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  Gesture gesture;
  gesture.hit = hitTest(event->position());
  gesture.origin = event->position();
  for (const auto& region : regions()) {
    if (region.id == gesture.hit.id) {
      gesture.originStart = region.startTime;
      gesture.originLength = region.endTime - region.startTime;
    }
  }
  gesture_ = gesture;
}

void AudioTrackLane::mouseMoveEvent(QMouseEvent* event) {
  if (!gesture_) {
    const Part part = hitTest(event->position()).part;
    if (part == Part::leftHandle || part == Part::rightHandle) {
      setCursor(Qt::SizeHorCursor);
    } else {
      unsetCursor();
    }
    return;
  }
  Gesture& g = *gesture_;
  if (g.hit.part == Part::none) return;
  const QPointF delta = event->position() - g.origin;
  const double distance = std::hypot(delta.x(), delta.y());
  if (!g.dragging) {
    if (distance < (g.hit.part == Part::pill ? kMoveThreshold : kHandleThreshold)) return;
    g.dragging = true;
  }
  const auto list = regions();
  auto region = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == g.hit.id; });
  if (region == list.end()) return;
  const double duration = state_.duration();
  const double time = event->position().x() / pixelsPerSecond_;
  Preview preview{g.hit.id, region->startTime, region->endTime};
  switch (g.hit.part) {
    case Part::pill: {
      const gain::Span span =
          gain::moved(g.originStart, g.originLength, delta.x() / pixelsPerSecond_, duration);
      preview.start = span.start;
      preview.end = span.end;
      break;
    }
    case Part::leftHandle:
      preview.start = gain::resizedStart(time, region->endTime);
      break;
    case Part::rightHandle:
      preview.end = gain::resizedEnd(time, region->startTime, duration);
      break;
    case Part::none:
      break;
  }
  preview_ = preview;
  update();
}

void AudioTrackLane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !gesture_) return QWidget::mouseReleaseEvent(event);
  const Gesture g = *gesture_;
  gesture_.reset();
  const std::optional<Preview> preview = std::exchange(preview_, std::nullopt);
  if (!g.dragging) {
    if (g.hit.part == Part::none) {
      selectTrack();
    } else {
      state_.select(track_ == AudioTrack::mic ? InspectorSelection::micGainRegion(g.hit.id)
                                              : InspectorSelection::systemGainRegion(g.hit.id));
    }
    return;
  }
  if (!preview) return;
  state_.edit(g.hit.part == Part::pill ? "Move Gain" : "Resize Gain", [&] {
    auto list = regions();
    for (auto& region : list) {
      if (region.id != preview->id) continue;
      region.startTime = preview->start;
      region.endTime = preview->end;
    }
    writeRegions(std::move(list));
  });
  update();
}

void AudioTrackLane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !hasMedia()) return;
  if (hitTest(event->position()).part != Part::none) return;
  addRegionAt(event->position().x() / pixelsPerSecond_);
}

void AudioTrackLane::addRegionAt(double time) {
  const std::optional<gain::Span> span = gain::addedSpan(time, state_.duration());
  if (!span) return;
  if (track_ == AudioTrack::mic) {
    state_.addMicGainRegion(span->start, span->end, gain::kDefaultGain);
  } else {
    state_.addSystemGainRegion(span->start, span->end, gain::kDefaultGain);
  }
}

void AudioTrackLane::selectTrack() {
  state_.select(InspectorSelection::of(track_ == AudioTrack::mic ? InspectorSelection::Kind::micAudio
                                                                 : InspectorSelection::Kind::systemAudio));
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

QMenu* AudioTrackLane::buildMenu(QPointF pos) {
  if (!hasMedia()) return nullptr;
  auto* menu = new QMenu(this);
  const Hit hit = hitTest(pos);
  if (hit.part != Part::none) {
    const Uuid id = hit.id;
    menu->addAction("Remove Gain Region", this, [this, id] {
      if (track_ == AudioTrack::mic) {
        state_.removeMicGainRegion(id);
      } else {
        state_.removeSystemGainRegion(id);
      }
    });
    menu->addSeparator();
    QMenu* presets = menu->addMenu("Set Gain");
    for (const auto& preset : AudioGainRegionModel::dBLabels) {
      const double value = preset.gain;
      presets->addAction(text(std::string(preset.db)), this, [this, id, value] {
        auto list = regions();
        auto region = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == id; });
        if (region == list.end()) return;
        state_.edit("Set Gain", [&] {
          region->gain = value;
          writeRegions(std::move(list));
        });
      });
    }
    return menu;
  }
  const double time = std::clamp(pos.x() / pixelsPerSecond_, 0.0, std::max(0.0, state_.duration()));
  menu->addAction("Add Gain Region at " + text(timelineFormatTime(time)), this,
                  [this, time] { addRegionAt(time); });
  menu->addSeparator();
  menu->addAction(muted() ? "Unmute Track" : "Mute Track", this, [this] { toggleMute(); });
  menu->addSeparator();
  for (int percent : kVolumePresets) {
    menu->addAction(QString::number(percent) + "%", this, [this, percent] {
      state_.edit("Volume", [&] {
        if (track_ == AudioTrack::mic) {
          state_.setMicVolume(percent / 100.0);
        } else {
          state_.setSystemAudioVolume(percent / 100.0);
        }
      });
    });
  }
  return menu;
}

void AudioTrackLane::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = buildMenu(event->pos());
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace korvane::ui::timeline
