#include "export/fcpxml_exporter.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "export/export_audio_plan.h"

#include "export/export_run.h"
#include "export/temporary_output.h"
#include "render/output_timeline.h"

namespace korvane::exporting {
namespace fs = std::filesystem;

namespace fcpxml {

std::int64_t frameCount(double seconds, std::int64_t frameRate) {
  const double frames = seconds * static_cast<double>(frameRate);
  if (!std::isfinite(frames)) return 0;
  // 2^63 is the first double beyond the range.
  if (frames >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (frames <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(frames);  // truncates toward zero
}

std::string timeValue(double seconds, std::int64_t frameRate) {
  return std::to_string(frameCount(seconds, frameRate)) + "/" + std::to_string(frameRate) + "s";
}

namespace {

std::string printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

double decibelLevel(double factor) {
  return factor > 0.0 ? 20.0 * std::log10(factor) : -60.0;
}

}  // namespace

std::string decibels(double volume) {
  return printed("%.2f", decibelLevel(volume)) + "dB";
}

std::string shortestDecimal(double value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string gainLabel(double gain) {
  if (gain == 0.0) return "Mute";
  const double level = gain < 0.0 ? -60.0 : 20.0 * std::log10(gain);
  if (std::fabs(level) < 0.1) return "0 dB";
  return printed("%+.1f dB", level);
}

std::string speedLabel(double speed) {
  if (std::isfinite(speed) && speed == std::trunc(speed) && std::fabs(speed) < 9.0e18)
    return std::to_string(static_cast<std::int64_t>(speed)) + "x";
  return printed("%.1fx", speed);
}

std::string xmlText(const std::string& text) {
  // Decodes UTF-8 and keeps the characters XML 1.0 allows: tab, line feed,
  // carriage return, U+0020…U+D7FF, U+E000…U+FFFD and U+10000…U+10FFFF.
  // Bytes that are not UTF-8 are left out too.
  std::string kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    }
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      ++i;
      continue;
    }
    // Overlong forms are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code >= kSmallest[length] &&
                         (code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                          (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF));
    if (allowed) kept.append(text, i, static_cast<std::size_t>(length));
    i += static_cast<std::size_t>(length);
  }
  return kept;
}

}  // namespace fcpxml

namespace {

using fcpxml::timeValue;

QString q(const std::string& text) {
  return QString::fromStdString(fcpxml::xmlText(text));
}

QString location(const fs::path& file) {
  const fs::path absolute = file.is_absolute() ? file : fs::absolute(file);
  return QUrl::fromLocalFile(QString::fromStdString(absolute.string())).toString(QUrl::FullyEncoded);
}

// The one title effect the titles refer to.
constexpr const char* kTitleEffectID = "title";
constexpr const char* kTitleEffectUID =
    ".../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti";

class DocumentWriter {
 public:
  DocumentWriter(const render::RenderState& state, const std::string& projectName,
                 const FCPXMLSettings& settings)
      : state_(state), projectName_(projectName), rate_(settings.frameRate), settings_(settings) {
    buffer_.open(QIODevice::WriteOnly);
    xml_.setDevice(&buffer_);
    xml_.setAutoFormatting(true);
    xml_.setAutoFormattingIndent(4);
  }

  std::string write() {
    D_ = timeValue(state_.duration, rate_);
    collectMusic();
    xml_.writeStartDocument();
    xml_.writeDTD("<!DOCTYPE fcpxml>");
    xml_.writeStartElement("fcpxml");
    xml_.writeAttribute("version", "1.11");
    writeResources();
    writeLibrary();
    xml_.writeEndElement();
    xml_.writeEndDocument();
    QByteArray bytes = buffer_.data();
    while (bytes.endsWith('\n')) bytes.chop(1);
    return bytes.toStdString();
  }

 private:
  QString t(double seconds) const { return QString::fromStdString(timeValue(seconds, rate_)); }
  QString frames(std::int64_t count) const {
    return QString::number(count) + "/" + QString::number(rate_) + "s";
  }

  // Where a region over [start, end) seconds lies in the sequence, in whole
  // frames: inside the recording and at least one frame long. Nothing for a
  // region of no length (or one ending before it starts) or one wholly
  // outside the recording: no element ever gets a negative or empty length.
  struct Span {
    std::int64_t offset = 0;
    std::int64_t length = 0;
  };
  std::optional<Span> span(double start, double end) const {
    if (!(end > start) || !(end > 0.0)) return std::nullopt;
    const std::int64_t total = fcpxml::frameCount(state_.duration, rate_);
    const std::int64_t from = std::clamp<std::int64_t>(fcpxml::frameCount(start, rate_), 0, total);
    const std::int64_t to = std::min(std::max(fcpxml::frameCount(end, rate_), from + 1), total);
    if (to <= from) return std::nullopt;
    return Span{from, to - from};
  }
  QString D() const { return QString::fromStdString(D_); }
  QString frameDuration() const { return "1/" + QString::number(rate_) + "s"; }

  // One asset per music file the regions play, in the order the regions
  // first use them; it lasts the whole file (as far as a region reads it
  // when its length is unknown).
  struct MusicAsset {
    QString id;
    std::string name;
    fs::path file;
    double duration = 0.0;
  };

  void collectMusic() {
    for (const BGMusicRegionModel& region : state_.regions.musicRegions) {
      if (region.fileURL.empty() || !(region.endTime > region.startTime)) continue;
      const fs::path file = resolveProjectFile(state_, region.fileURL);
      auto found = std::find_if(musicAssets_.begin(), musicAssets_.end(),
                                [&](const MusicAsset& music) { return music.file == file; });
      if (found == musicAssets_.end()) {
        MusicAsset music;
        music.id = "music" + QString::number(musicAssets_.size() + 1);
        music.name = region.fileName.empty() ? file.filename().string() : region.fileName;
        music.file = file;
        musicAssets_.push_back(std::move(music));
        found = std::prev(musicAssets_.end());
      }
      const double read = std::max(0.0, region.clipStartTime) + (region.endTime - region.startTime);
      const double whole =
          std::isfinite(region.fileDuration) && region.fileDuration > 0.0 ? region.fileDuration : 0.0;
      if (std::isfinite(read)) found->duration = std::max({found->duration, whole, read});
    }
  }

  const MusicAsset* musicAssetOf(const BGMusicRegionModel& region) const {
    if (region.fileURL.empty() || !(region.endTime > region.startTime)) return nullptr;
    const fs::path file = resolveProjectFile(state_, region.fileURL);
    for (const MusicAsset& music : musicAssets_)
      if (music.file == file) return &music;
    return nullptr;
  }

  bool hasTitles() const {
    for (const AnnotationModel& a : state_.regions.annotations)
      if (a.type == EditorAnnotationType::text) return true;
    return false;
  }

  void writeAsset(const char* id, const char* name, const fs::path& file, bool video, bool audio) {
    xml_.writeStartElement("asset");
    xml_.writeAttribute("id", id);
    xml_.writeAttribute("name", name);
    xml_.writeAttribute("start", "0s");
    xml_.writeAttribute("duration", D());
    xml_.writeAttribute("hasVideo", video ? "1" : "0");
    xml_.writeAttribute("hasAudio", audio ? "1" : "0");
    if (video) xml_.writeAttribute("format", "r1");
    xml_.writeEmptyElement("media-rep");
    xml_.writeAttribute("kind", "original-media");
    xml_.writeAttribute("src", location(file));
    xml_.writeEndElement();
  }

  void writeResources() {
    const render::MediaFiles& media = state_.media;
    xml_.writeStartElement("resources");
    xml_.writeEmptyElement("format");
    xml_.writeAttribute("id", "r1");
    xml_.writeAttribute("name", "FFVideoFormat" + QString::number(settings_.width) + "x" +
                                    QString::number(settings_.height) + "p" + QString::number(rate_));
    xml_.writeAttribute("frameDuration", frameDuration());
    xml_.writeAttribute("width", QString::number(settings_.width));
    xml_.writeAttribute("height", QString::number(settings_.height));
    writeAsset("screen", "Screen Recording", *media.video, true, true);
    if (media.webcam) writeAsset("webcam", "Webcam", *media.webcam, true, false);
    if (media.microphone) writeAsset("mic", "Microphone", *media.microphone, false, true);
    if (media.systemAudio) writeAsset("sysaudio", "System Audio", *media.systemAudio, false, true);
    if (media.backgroundMusic) writeAsset("bgmusic", "Background Music", *media.backgroundMusic, false, true);
    for (const MusicAsset& music : musicAssets_) {
      xml_.writeStartElement("asset");
      xml_.writeAttribute("id", music.id);
      xml_.writeAttribute("name", q(music.name));
      xml_.writeAttribute("start", "0s");
      xml_.writeAttribute("duration",
                          frames(std::max<std::int64_t>(1, fcpxml::frameCount(music.duration, rate_))));
      xml_.writeAttribute("hasVideo", "0");
      xml_.writeAttribute("hasAudio", "1");
      xml_.writeEmptyElement("media-rep");
      xml_.writeAttribute("kind", "original-media");
      xml_.writeAttribute("src", location(music.file));
      xml_.writeEndElement();
    }
    if (hasTitles()) {
      xml_.writeEmptyElement("effect");
      xml_.writeAttribute("id", kTitleEffectID);
      xml_.writeAttribute("name", "Basic Title");
      xml_.writeAttribute("uid", kTitleEffectUID);
    }
    xml_.writeEndElement();
  }

  void writeAudioClip(const char* ref, const char* name, const char* lane, double volume) {
    xml_.writeStartElement("asset-clip");
    xml_.writeAttribute("ref", ref);
    xml_.writeAttribute("name", name);
    xml_.writeAttribute("lane", lane);
    xml_.writeAttribute("offset", "0s");
    xml_.writeAttribute("duration", D());
    xml_.writeEmptyElement("adjust-volume");
    xml_.writeAttribute("amount", QString::fromStdString(fcpxml::decibels(volume)));
    xml_.writeEndElement();
  }

  // A marker at the start of a region's span, lasting `length` frames (at
  // least one, within the recording).
  void writeMarker(const Span& at, std::int64_t length, const QString& value, const QString& note) {
    const std::int64_t total = fcpxml::frameCount(state_.duration, rate_);
    xml_.writeEmptyElement("marker");
    xml_.writeAttribute("start", frames(at.offset));
    xml_.writeAttribute("duration", frames(std::clamp<std::int64_t>(length, 1, total - at.offset)));
    xml_.writeAttribute("value", value);
    xml_.writeAttribute("note", note);
  }

  void writeScreenClip() {
    const render::MediaFiles& media = state_.media;
    const TimelineRegions& regions = state_.regions;
    const AudioMixSettings& mix = state_.audioMix;
    xml_.writeStartElement("asset-clip");
    xml_.writeAttribute("ref", "screen");
    xml_.writeAttribute("name", "Screen Recording");
    xml_.writeAttribute("offset", "0s");
    xml_.writeAttribute("duration", D());
    xml_.writeAttribute("format", "r1");

    if (!regions.zoomRegions.empty()) {
      xml_.writeComment(" Zoom regions ");
      for (const ZoomRegionModel& z : regions.zoomRegions) {
        if (!(z.endTime > z.startTime)) continue;
        const std::string text = " Zoom " + fcpxml::shortestDecimal(z.zoomScale) + "x from " +
                                 timeValue(z.startTime, rate_) + " to " + timeValue(z.endTime, rate_) +
                                 " focus(" + printed2(z.focusX) + "," + printed2(z.focusY) + ") ";
        xml_.writeComment(QString::fromStdString(text));
      }
    }

    // Connected clips: they play beside the screen, on their lanes.
    if (media.webcam && state_.webcam.showWebcam) {
      xml_.writeEmptyElement("asset-clip");
      xml_.writeAttribute("ref", "webcam");
      xml_.writeAttribute("name", "Webcam");
      xml_.writeAttribute("lane", "1");
      xml_.writeAttribute("offset", "0s");
      xml_.writeAttribute("duration", D());
      xml_.writeAttribute("format", "r1");
    }
    if (media.microphone) writeAudioClip("mic", "Microphone", "-1", mix.micVolume);
    if (media.systemAudio) writeAudioClip("sysaudio", "System Audio", "-2", mix.systemAudioVolume);
    for (const AnnotationModel& a : regions.annotations) {
      if (a.type != EditorAnnotationType::text) continue;
      const std::optional<Span> placed = span(a.startTime, a.endTime);
      if (!placed) continue;
      xml_.writeStartElement("title");
      xml_.writeAttribute("ref", kTitleEffectID);
      xml_.writeAttribute("name", q(a.text));
      xml_.writeAttribute("lane", "2");
      xml_.writeAttribute("offset", frames(placed->offset));
      xml_.writeAttribute("duration", frames(placed->length));
      xml_.writeTextElement("text", q(a.text));
      xml_.writeEndElement();
    }
    // The whole-length background music and the music regions share the lanes from -3 down: a
    // snapshot names background music only for a project without regions.
    if (media.backgroundMusic) writeAudioClip("bgmusic", "Background Music", "-3", mix.bgMusicVolume);
    // Each music region on a lane of its own below the others: the part of
    // its file from clipStartTime on, for the region's span.
    int lane = -3;
    for (const BGMusicRegionModel& region : regions.musicRegions) {
      const MusicAsset* music = musicAssetOf(region);
      const std::optional<Span> placed = span(region.startTime, region.endTime);
      if (!music || !placed) continue;
      // A region that began before the recording is heard from where the recording begins.
      const double cut = std::max(0.0, -region.startTime);
      xml_.writeStartElement("asset-clip");
      xml_.writeAttribute("ref", music->id);
      xml_.writeAttribute("name", q(music->name));
      xml_.writeAttribute("lane", QString::number(lane--));
      xml_.writeAttribute("offset", frames(placed->offset));
      xml_.writeAttribute("start", t(std::max(0.0, region.clipStartTime) + cut));
      xml_.writeAttribute("duration", frames(placed->length));
      xml_.writeEmptyElement("adjust-volume");
      xml_.writeAttribute("amount", QString::fromStdString(fcpxml::decibels(region.volume)));
      xml_.writeEndElement();
    }

    // Markers, group after group; each group counts from 1.
    for (const SpeedRegionModel& s : regions.speedRegions) {
      const std::optional<Span> placed = span(s.startTime, s.endTime);
      if (!placed) continue;
      const double length = s.endTime - s.startTime;
      // The speed the export plays.
      const double speed = SpeedRegionModel::playedSpeed(s.speed);
      writeMarker(*placed, 1, QString::fromStdString("Speed " + fcpxml::speedLabel(speed)),
                  QString::fromStdString("Speed region: " + fcpxml::shortestDecimal(speed) + "x, duration " +
                                         printed("%.1f", length) + "s"));
    }
    int index = 0;
    for (const CameraPositionModel& c : regions.cameraPositions) {
      ++index;
      const std::optional<Span> placed = span(c.startTime, c.endTime);
      if (!placed) continue;
      const double length = c.endTime - c.startTime;
      char note[256];
      std::snprintf(note, sizeof note, "Cam pos %d: x=%.2f y=%.2f opacity=%.0f%% size=%.0fx transition=%.1fs",
                    index, c.positionX, c.positionY, c.opacity * 100.0, c.size, length);
      writeMarker(*placed, fcpxml::frameCount(length, rate_), "Camera " + QString::number(index), q(note));
    }
    const auto gainMarkers = [&](const std::vector<AudioGainRegionModel>& gains, const std::string& value,
                                 const QString& note) {
      int number = 0;
      for (const AudioGainRegionModel& g : gains) {
        ++number;
        const std::optional<Span> placed = span(g.startTime, g.endTime);
        if (!placed) continue;
        writeMarker(*placed, 1, QString::fromStdString(value + fcpxml::gainLabel(g.gain)),
                    note + QString::number(number));
      }
    };
    gainMarkers(regions.micGainRegions, "Mic Gain: ", "Mic gain region ");
    gainMarkers(regions.systemGainRegions, "Sys Gain: ", "System gain region ");
    xml_.writeEndElement();

    for (const TrimRegionModel& trim : regions.trimRegions) {
      if (!(trim.endTime > trim.startTime)) continue;
      const std::string text = " Trim: " + timeValue(trim.startTime, rate_) + " duration " +
                               timeValue(trim.endTime - trim.startTime, rate_) + " ";
      xml_.writeComment(QString::fromStdString(text));
    }
  }

  void writeLibrary() {
    xml_.writeStartElement("library");
    xml_.writeStartElement("event");
    xml_.writeAttribute("name", q(projectName_));
    xml_.writeStartElement("project");
    xml_.writeAttribute("name", q(projectName_));
    xml_.writeStartElement("sequence");
    xml_.writeAttribute("format", "r1");
    xml_.writeAttribute("duration", D());
    xml_.writeStartElement("spine");
    writeScreenClip();
    xml_.writeEndElement();  // spine
    xml_.writeEndElement();  // sequence
    xml_.writeEndElement();  // project
    xml_.writeEndElement();  // event
    xml_.writeEndElement();  // library
  }

  static std::string printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
  }
  static std::string printed2(double value) { return printed("%.2f", value); }

  const render::RenderState& state_;
  const std::string& projectName_;
  const std::int64_t rate_;
  const FCPXMLSettings& settings_;
  std::string D_;
  std::vector<MusicAsset> musicAssets_;
  QBuffer buffer_;
  QXmlStreamWriter xml_;
};

}  // namespace

FCPXMLExporter::FCPXMLExporter(std::shared_ptr<const render::RenderState> state, std::string projectName)
    : state_(std::move(state)), projectName_(std::move(projectName)) {}

std::string FCPXMLExporter::document(const FCPXMLSettings& settings) const {
  if (!state_ || !state_->media.video) return {};
  return DocumentWriter(*state_, projectName_, settings).write();
}

std::optional<ExportError> FCPXMLExporter::exportDocument(const FCPXMLSettings& settings) const {
  const bool valid = settings.frameRate > 0 && settings.width > 0 && settings.height > 0;
  if (std::optional<ExportError> problem = exportStartProblem(state_.get(), valid, settings.outputURL))
    return problem;
  if (std::optional<ExportError> problem =
          editedLengthProblem(render::OutputTimeline(*state_).outputDuration(), settings.frameRate))
    return problem;
  const std::string text = document(settings);
  media::Result<TemporaryOutput> output = TemporaryOutput::create(settings.outputURL);
  if (!output) return ExportError::writeFailed(output.error().message);
  if (media::Status written = output->write(text); !written)
    return ExportError::writeFailed(written.error().message);
  if (media::Status committed = output->commit(); !committed)
    return ExportError::writeFailed(committed.error().message);
  return std::nullopt;
}

}  // namespace korvane::exporting
