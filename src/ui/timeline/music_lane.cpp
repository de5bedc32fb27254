#include "ui/timeline/music_lane.h"

#include <QDebug>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <system_error>

#include "analysis/waveform_data.h"
#include "ui/timeline/lane_regions.h"
#include "ui/timeline/pill_symbols.h"
#include "ui/timeline/timeline_colors.h"
#include "ui/timeline/waveform_painter.h"

namespace korvane::ui::timeline {

namespace fs = std::filesystem;

namespace {

constexpr std::array<int, 5> kMusicVolumePresets{10, 25, 50, 75, 100};
const char* const kExtensions[] = {"mp3", "m4a", "wav", "aiff", "aac", "flac", "ogg", "caf"};

void log(const QString& line) {
  qInfo().noquote() << line;
}

// The extension of a dropped file, when it is a short plain one (it becomes
// part of the copy's name).
std::optional<QString> extensionOf(const fs::path& file) {
  QString ext = QString::fromStdString(file.extension().string());
  if (ext.startsWith('.')) ext.remove(0, 1);
  static const QRegularExpression plain("^[A-Za-z0-9]{1,5}$");
  if (!plain.match(ext).hasMatch()) return std::nullopt;
  return ext;
}

bool isAudioExtension(const QString& ext) {
  const QString lower = ext.toLower();
  for (const char* accepted : kExtensions) {
    if (lower == accepted) return true;
  }
  return false;
}

}  // namespace

MusicTrackLane::MusicTrackLane(EditorState& state, QWidget* parent)
    : FileDropLane(state, kDropInterval, parent) {
  setObjectName("musicTrack");
}

std::vector<PillLane::Pill> MusicTrackLane::pills() const {
  return packedFadingPills(state_.musicRegions(), selectedOf(state_, InspectorSelection::Kind::musicRegion));
}

int MusicTrackLane::rowCount() const {
  return packedRows(state_.musicRegions()).count;
}

PillLane::Look MusicTrackLane::look() const {
  Look l;
  l.radius = 5;
  l.knobDiameter = 12;
  l.knobInset = 8;
  return l;
}

void MusicTrackLane::paintPill(QPainter& p, const Pill& pill, const QRectF& r) {
  const BGMusicRegionModel* region = findRegion(state_.musicRegions(), pill.id);
  if (!region) return;
  const bool muted = state_.bgMusicMuted();
  const QColor pink = colors::pink();
  paintPillShape(p, r, colors::withAlpha(pink, muted ? 0.3 : (pill.selected ? 0.85 : 0.7)),
                 pill.selected ? QColor(Qt::white) : pink, pill.selected ? 2 : 1);
  const auto& waveforms = state_.musicRegionWaveforms();
  if (auto w = waveforms.find(pill.id); w != waveforms.end() && w->second) {
    p.save();
    p.setOpacity(muted ? 0.2 : 0.6);
    paintWaveform(p, r.adjusted(4, 0, -4, 0), w->second.get(), Qt::white, region->endTime - region->startTime,
                  exposedRect());
    p.restore();
  }
  paintFadeRamps(p, r, region->fadeInDuration, region->fadeOutDuration, region->endTime - region->startTime,
                 QColor(0, 0, 0, 89), QColor(255, 255, 255, 179));
  QString volume;
  if (r.width() > 100) {
    volume = qtext(percentLabel(region->volume));
    QFont font = p.font();
    font.setFamily("DejaVu Sans Mono");
    font.setPixelSize(8);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 179));
    p.drawText(r.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight, volume);
  }
  const double reserve = volume.isEmpty() ? 0 : 30;
  paintPillContent(p, r.adjusted(0, 0, -reserve, 0), "music.note", 7, qtext(region->fileName), 9, {}, 8,
                   Qt::white, /*leading=*/true);
}

void MusicTrackLane::pillClicked(const Uuid& id) {
  state_.select(InspectorSelection::musicRegion(id));
}

void MusicTrackLane::laneClicked(QPointF) {
  state_.select(InspectorSelection{});
}

void MusicTrackLane::laneDoubleClicked(QPointF pos) {
  chooseAndImport(timeAt(pos.x(), kMinimumLength));
}

void MusicTrackLane::chooseAndImport(double time) {
  const QString message = "Select an audio file to add to the timeline";
  std::optional<fs::path> file;
  if (chooser_) {
    file = chooser_(message);
  } else {
    const QString chosen = QFileDialog::getOpenFileName(
        nullptr, message, {}, "Audio (*.mp3 *.m4a *.wav *.aiff *.aif *.aac *.flac *.ogg *.caf)");
    if (!chosen.isEmpty()) file = fs::path(chosen.toStdString());
  }
  if (!file || file->empty()) return;
  state_.importBackgroundMusic(*file, time);
}

void MusicTrackLane::dragMoved(const Drag& d) {
  std::vector<BGMusicRegionModel> list = state_.musicRegions();
  BGMusicRegionModel* region = findRegion(list, d.hit.id);
  if (!region) return;
  const double pps = d.pixelsPerSecond;
  const double x = d.pos.x();
  const double length = region->endTime - region->startTime;
  switch (d.hit.part) {
    case Part::pill: {
      const Span span = movedSpan(d.atStart.start, d.length(), d.dt(), state_.clock().duration());
      region->startTime = span.start;
      region->endTime = span.end;
      break;
    }
    case Part::leftHandle: {
      const MusicEdge edge =
          musicResizedStart(d.time(), region->startTime, region->endTime, region->clipStartTime);
      region->clipStartTime = edge.clipStart;
      region->startTime = edge.start;
      break;
    }
    case Part::rightHandle:
      region->endTime = musicResizedEnd(d.time(), region->startTime, region->clipStartTime,
                                        region->fileDuration, state_.clock().duration());
      break;
    case Part::fadeIn:
      region->fadeInDuration = clampedFade((x - region->startTime * pps) / pps, length);
      break;
    case Part::fadeOut:
      region->fadeOutDuration = clampedFade((region->endTime * pps - x) / pps, length);
      break;
    case Part::none:
      return;
  }
  state_.setMusicRegions(std::move(list));
}

void MusicTrackLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  QMenu* volumes = menu.addMenu("Volume");
  for (int percent : kMusicVolumePresets) {
    volumes->addAction(QString::number(percent) + "%", this, [this, id, percent] {
      std::vector<BGMusicRegionModel> list = state_.musicRegions();
      BGMusicRegionModel* region = findRegion(list, id);
      if (!region) return;
      state_.edit("Music Volume", [&] {
        region->volume = percent / 100.0;
        state_.setMusicRegions(std::move(list));
      });
    });
  }
  menu.addSeparator();
  menu.addAction("Remove Music", this, [this, id] { state_.removeMusicRegion(id); });
}

void MusicTrackLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  const double t = timeAt(pos.x(), kMinimumLength);
  menu.addAction(symbolIcon("music.note"), "Add Music at " + qtext(timelineFormatTime(t)) + "…", this,
                 [this, t] { chooseAndImport(t); });
}

// --- Drops -----------------------------------------------------------------

std::optional<fs::path> MusicTrackLane::audioFileOf(const QMimeData* mime) {
  const std::optional<fs::path> file = localFileOf(mime);
  if (!file) return std::nullopt;
  const std::optional<QString> ext = extensionOf(*file);
  if (!ext || !isAudioExtension(*ext)) return std::nullopt;
  return file;
}

void MusicTrackLane::dropEvent(QDropEvent* event) {
  if (!admitDrop()) return refuseDrop(event);
  const std::optional<fs::path> dropped = localFileOf(event->mimeData());
  if (!dropped) return refuseDrop(event);
  const std::optional<fs::path> file = audioFileOf(event->mimeData());
  if (!file) {
    QString ext = QString::fromStdString(dropped->extension().string());
    if (ext.startsWith('.')) ext.remove(0, 1);
    log("Drop: not an audio file: " + ext);
    return refuseDrop(event);
  }
  std::error_code error;
  if (!fs::is_regular_file(*file, error)) {
    log("Drop: file not found: " + QString::fromStdString(file->string()));
    return refuseDrop(event);
  }
  state_.importBackgroundMusic(*file, timeAt(event->position().x(), kMinimumLength));
  event->acceptProposedAction();
}

}  // namespace korvane::ui::timeline
