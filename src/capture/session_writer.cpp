#include "capture/session_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDebug>
#include <QLoggingCategory>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "capture/in_progress_marker.h"
#include "capture/recording_error.h"
#include "capture/session_folders.h"
#include "capture/session_metadata.h"
#include "model/recording_metadata.h"
#include "platform/media/fragmented_file.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcSessionWriter, "korvane.capture.sessionwriter")

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kVideoQueueFrames = 8;
constexpr std::size_t kAudioQueueBlocks = 256;
// Audio blocks whose time stamp is this far from where the previous block ended are
// placed by their time stamp (a gap becomes silence); closer ones simply follow.
constexpr std::int64_t kAudioDriftToleranceNs = 50'000'000;
constexpr std::int32_t kVideoTimescale = 600;

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

bool finite(double v) {
  return std::isfinite(v);
}
bool valid(const MouseMoveEvent& e) {
  return finite(e.processTimeMs) && finite(e.unixTimeMs) && finite(e.x) && finite(e.y);
}
bool valid(const MouseClickEvent& e) {
  return finite(e.processTimeMs) && finite(e.unixTimeMs) && finite(e.x) && finite(e.y);
}
bool valid(const KeystrokeEvent& e) {
  return finite(e.processTimeMs) && finite(e.unixTimeMs);
}

// One journal line per record; an unencodable record (text that is not UTF-8) gives none.
template <class Event>
bool appendLine(std::string& out, const Event& event) {
  try {
    out += json::dump(event.toJson());
    out += '\n';
    return true;
  } catch (const std::exception& e) {
    qCWarning(lcSessionWriter).noquote() << "SessionWriter: telemetry record refused:" << e.what();
    return false;
  }
}

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

struct SessionWriter::AudioTrack {
  AudioTrack(std::string label, std::string_view filename, std::int64_t bitRate)
      : label(std::move(label)), filename(filename), bitRate(bitRate) {}

  std::string label;
  std::string filename;
  std::int64_t bitRate;
  std::unique_ptr<MediaChannel> channel;
  bool setupFailed = false;
  bool formatWarned = false;
  int sampleRate = 0;
  int channels = 0;
  std::int64_t firstNs = 0;
  std::int64_t framesPlaced = 0;  // end of the written audio, in frames from the file's start
};

std::string fourCC(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return std::to_string(code);
    text.push_back(c);
  }
  return text;
}

std::string telemetryJournalName(std::string_view telemetryFileName) {
  return std::string(telemetryFileName) + "l";
}

SessionWriter::SessionWriter(fs::path directory, const RecordingClock& clock)
    : directory_(std::move(directory)),
      recordingDir_(directory_ / "recording"),
      cursorsDir_(recordingDir_ / "cursors"),
      clock_(clock) {
  createPrivateDirectories(recordingDir_);
  createPrivateDirectories(cursorsDir_);

  // The lock tells recovery that this folder belongs to a live recording. The kernel
  // releases it when the process ends, however it ends.
  lockFd_ = ::open(recordingDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd_ < 0)
    throw std::system_error(errno, std::generic_category(), "cannot open " + recordingDir_.string());
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    releaseLock();
    throw std::system_error(err, std::generic_category(),
                            "another recording writes into " + recordingDir_.string());
  }

  createdUptimeMs_ = clock_.uptimeSeconds() * 1000.0;
  createdUnixMs_ = clock_.unixSeconds() * 1000.0;
  systemAudio_ = std::make_unique<AudioTrack>("system audio", systemAudioFilename, 192000);
  microphone_ = std::make_unique<AudioTrack>("microphone", micFilename, 128000);

  try {
    {
      std::lock_guard lock(markerLock_);
      writePrivateFileAtomically(recordingDir_ / inProgressFilename, [&] {
        InProgressMarker marker;
        marker.createdUptimeMs = createdUptimeMs_;
        marker.createdUnixMs = createdUnixMs_;
        return marker.encode();
      }());
    }
    movesJournal_ =
        std::make_unique<AppendOnlyFile>(recordingDir_ / telemetryJournalName(MouseMoveEvent::fileName));
    clicksJournal_ =
        std::make_unique<AppendOnlyFile>(recordingDir_ / telemetryJournalName(MouseClickEvent::fileName));
    keystrokesJournal_ =
        std::make_unique<AppendOnlyFile>(recordingDir_ / telemetryJournalName(KeystrokeEvent::fileName));
    writePrivateFileAtomically(recordingDir_ / kCursorsFileName, "[]");
  } catch (...) {
    releaseLock();
    throw;
  }
}

SessionWriter::~SessionWriter() {
  // Channel files complete themselves when their channels go; the marker and the journals
  // stay for recovery unless the folder was finished or abandoned.
  {
    std::lock_guard lock(writeLock_);
    mediaClosed_ = true;
  }
  video_.reset();
  systemAudio_.reset();
  microphone_.reset();
  {
    std::lock_guard lock(telemetryLock_);
    telemetryClosed_ = true;
    movesJournal_.reset();
    clicksJournal_.reset();
    keystrokesJournal_.reset();
  }
  releaseLock();
}

void SessionWriter::releaseLock() {
  if (lockFd_ >= 0) ::close(lockFd_);  // closing drops the flock
  lockFd_ = -1;
}

void SessionWriter::saveMarker() {
  std::lock_guard lock(markerLock_);
  if (finished_) return;
  InProgressMarker marker;
  marker.createdUptimeMs = createdUptimeMs_;
  marker.createdUnixMs = createdUnixMs_;
  marker.processTimeStartMs = processTimeStartMs_;
  marker.unixStartMs = unixStartMs_;
  if (!displayBounds_.isEmpty() || displayBounds_.x != 0 || displayBounds_.y != 0)
    marker.bounds = displayBounds_;
  marker.videoStartUptimeMs = videoStartUptimeMs_;
  marker.systemAudioStartUptimeMs = systemAudioStartUptimeMs_;
  marker.microphoneStartUptimeMs = microphoneStartUptimeMs_;
  try {
    writePrivateFileAtomically(recordingDir_ / inProgressFilename, marker.encode());
  } catch (const std::exception& e) {
    qCWarning(lcSessionWriter).noquote()
        << "SessionWriter: cannot update the in-progress marker:" << e.what();
  }
}

void SessionWriter::setDisplayBounds(const RectD& bounds) {
  {
    std::lock_guard lock(markerLock_);
    displayBounds_ = bounds;
  }
  saveMarker();
}

RectD SessionWriter::displayBounds() const {
  std::lock_guard lock(markerLock_);
  return displayBounds_;
}

void SessionWriter::markRecordingStarted(double processTimeStartMs, double unixStartMs) {
  {
    std::lock_guard lock(markerLock_);
    processTimeStartMs_ = processTimeStartMs;
    unixStartMs_ = unixStartMs;
  }
  saveMarker();
}

// ---- Media

std::unique_ptr<MediaChannel> SessionWriter::openVideoChannel(int width, int height) {
  const fs::path file = recordingDir_ / videoFilename;
  media::WriterSettings settings;
  settings.container = media::Container::mov;
  media::VideoEncoding v;
  v.width = width;
  v.height = height;
  v.frameRate = 30;
  v.timescale = kVideoTimescale;
  v.bitRate = 20'000'000;
  v.preset = "veryfast";
  v.lowLatency = true;  // a frame is on disk with its fragment, not held in the encoder
  settings.video = v;
  settings.fragmented = true;
  settings.fragmentSeconds = kFragmentSeconds;
  auto channel = std::make_unique<MediaChannel>("display video", kVideoQueueFrames);
  media::Status status;
  try {
    removeQuietly(file);
    createPrivateFile(file);
    status = channel->open(file, settings);
  } catch (const std::exception& e) {
    status = media::Error{e.what()};
  }
  if (!status) {
    qCWarning(lcSessionWriter).noquote() << "SessionWriter: setup failed:" << q(status.error().message);
    removeQuietly(file);
    return nullptr;
  }
  return channel;
}

void SessionWriter::prepareVideo(int width, int height) {
  width &= ~1;
  height &= ~1;
  if (width < 2 || height < 2) return;
  {
    std::lock_guard lock(writeLock_);
    if (mediaClosed_ || videoWriterSetupFailed_ || video_ || videoPreparing_) return;
    videoPreparing_ = true;
  }
  // The encoder takes a while to set up; audio keeps flowing meanwhile.
  std::unique_ptr<MediaChannel> channel = openVideoChannel(width, height);
  std::lock_guard lock(writeLock_);
  videoPreparing_ = false;
  if (!channel) {
    videoWriterSetupFailed_ = true;
  } else if (mediaClosed_) {
    channel->cancel();
  } else {
    video_ = std::move(channel);
  }
}

void SessionWriter::writeVideoSample(const media::ImageView& image, std::int64_t uptimeNs) {
  writeVideo(image, uptimeNs, nullptr);
}

void SessionWriter::writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) {
  const media::ImageView image = picture.image;
  writeVideo(image, uptimeNs, &picture);
}

void SessionWriter::writeVideo(const media::ImageView& image, std::int64_t uptimeNs, SharedPicture* shared) {
  bool began = false;
  {
    std::lock_guard lock(writeLock_);
    if (mediaClosed_ || videoWriterSetupFailed_ || videoPreparing_) return;
    if (image.format != media::ImageView::Format::bgra || !image.planes[0]) return;
    if (!videoBegun_) {
      if (image.width < 2 || image.height < 2) return;  // the next frame tries again
      if (!video_) {
        // Not prepared: set up here, for the size of this picture.
        video_ = openVideoChannel(image.width & ~1, image.height & ~1);
        if (!video_) {
          videoWriterSetupFailed_ = true;
          return;
        }
      }
      qCInfo(lcSessionWriter).noquote() << QString("SessionWriter: first video frame %1x%2, pixel format: %3")
                                               .arg(video_->width())
                                               .arg(video_->height())
                                               .arg(q(fourCC(0x42475241)));  // 'BGRA'
      videoBegun_ = true;
      firstVideoNs_ = uptimeNs;
      lastVideoTick_ = -1;
      began = true;
      qCInfo(lcSessionWriter).noquote() << "SessionWriter: video recording started";
    }
    const std::int64_t tick = static_cast<std::int64_t>(
        std::llround(static_cast<double>(uptimeNs - firstVideoNs_) * kVideoTimescale / 1e9));
    if (tick > lastVideoTick_) {
      const media::MediaTime time{tick, kVideoTimescale};
      if (shared ? video_->pushVideo(std::move(*shared), time) : video_->pushVideo(image, time))
        lastVideoTick_ = tick;
    }
  }
  if (began) {
    {
      std::lock_guard lock(markerLock_);
      videoStartUptimeMs_ = static_cast<double>(uptimeNs) / 1e6;
    }
    saveMarker();
  }
}

void SessionWriter::writeAudio(AudioTrack& track, const CapturedAudio& audio) {
  bool opened = false;
  {
    std::lock_guard lock(writeLock_);
    if (mediaClosed_ || track.setupFailed) return;
    if (audio.channels < 1 || audio.channels > 2 || audio.sampleRate < 8000 || audio.sampleRate > 96000 ||
        audio.interleaved.empty() || audio.interleaved.size() % static_cast<std::size_t>(audio.channels) != 0)
      return;
    if (!track.channel) {
      const fs::path file = recordingDir_ / track.filename;
      media::WriterSettings settings;
      settings.container = media::Container::m4a;
      settings.audio = media::AudioEncoding{audio.sampleRate, audio.channels, track.bitRate};
      settings.fragmented = true;
      settings.fragmentSeconds = kFragmentSeconds;
      auto channel = std::make_unique<MediaChannel>(track.label, kAudioQueueBlocks);
      media::Status status;
      try {
        removeQuietly(file);
        createPrivateFile(file);
        status = channel->open(file, settings);
      } catch (const std::exception& e) {
        status = media::Error{e.what()};
      }
      if (!status) {
        qCWarning(lcSessionWriter).noquote()
            << "SessionWriter:" << q(track.label) << "setup failed:" << q(status.error().message);
        removeQuietly(file);
        track.setupFailed = true;
        return;
      }
      track.channel = std::move(channel);
      track.sampleRate = audio.sampleRate;
      track.channels = audio.channels;
      track.firstNs = audio.uptimeNs;
      track.framesPlaced = 0;
      opened = true;
    } else if (audio.sampleRate != track.sampleRate || audio.channels != track.channels) {
      if (!track.formatWarned)
        qCWarning(lcSessionWriter).noquote()
            << "SessionWriter:" << q(track.label) << "format changed; dropping its samples";
      track.formatWarned = true;
      return;
    }

    const std::int64_t frames = static_cast<std::int64_t>(audio.interleaved.size()) / track.channels;
    const std::int64_t offsetNs = audio.uptimeNs - track.firstNs;
    const std::int64_t expectedNs = track.framesPlaced * 1'000'000'000 / track.sampleRate;
    std::optional<media::MediaTime> at;
    std::int64_t startFrame = track.framesPlaced;
    if (offsetNs - expectedNs > kAudioDriftToleranceNs || expectedNs - offsetNs > kAudioDriftToleranceNs) {
      startFrame = std::max<std::int64_t>(
          0, static_cast<std::int64_t>(std::llround(static_cast<double>(offsetNs) * track.sampleRate / 1e9)));
      at = media::MediaTime{startFrame, track.sampleRate};
    }
    if (track.channel->pushAudio(audio.interleaved, at))
      track.framesPlaced = std::max(track.framesPlaced, startFrame + frames);
  }
  if (opened) {
    {
      std::lock_guard lock(markerLock_);
      const double ms = static_cast<double>(audio.uptimeNs) / 1e6;
      (&track == systemAudio_.get() ? systemAudioStartUptimeMs_ : microphoneStartUptimeMs_) = ms;
    }
    saveMarker();
  }
}

void SessionWriter::writeSystemAudioSample(const CapturedAudio& audio) {
  writeAudio(*systemAudio_, audio);
}

void SessionWriter::writeMicrophoneSample(const CapturedAudio& audio) {
  writeAudio(*microphone_, audio);
}

void SessionWriter::writeWebcamSample(const media::ImageView&, std::int64_t) {
  std::lock_guard lock(writeLock_);  // no webcam file: the frames only prove the camera runs
}

void SessionWriter::waitUntilWritten() {
  std::vector<MediaChannel*> channels;
  {
    std::lock_guard lock(writeLock_);
    for (MediaChannel* c : {video_.get(), systemAudio_ ? systemAudio_->channel.get() : nullptr,
                            microphone_ ? microphone_->channel.get() : nullptr})
      if (c) channels.push_back(c);
  }
  for (MediaChannel* c : channels) c->waitUntilWritten();
}

std::vector<std::string> SessionWriter::finishWarnings() const {
  std::lock_guard lock(markerLock_);
  return finishWarnings_;
}

bool SessionWriter::videoStarted() const {
  std::lock_guard lock(writeLock_);
  return videoBegun_;
}

bool SessionWriter::systemAudioStarted() const {
  std::lock_guard lock(writeLock_);
  return systemAudio_ && systemAudio_->channel != nullptr;
}

bool SessionWriter::microphoneStarted() const {
  std::lock_guard lock(writeLock_);
  return microphone_ && microphone_->channel != nullptr;
}

bool SessionWriter::videoWriterSetupFailed() const {
  std::lock_guard lock(writeLock_);
  return videoWriterSetupFailed_;
}

std::int64_t SessionWriter::videoFrameCount() const {
  std::lock_guard lock(writeLock_);
  return video_ && videoBegun_ ? video_->appendedCount() : 0;
}

// ---- Telemetry

void SessionWriter::appendMouseMoves(std::span<const MouseMoveEvent> moves) {
  std::vector<MouseMoveEvent> accepted;
  accepted.reserve(moves.size());
  std::string lines;
  for (const auto& move : moves) {
    if (!valid(move)) {
      qCWarning(lcSessionWriter).noquote() << "SessionWriter: pointer move with a non-finite number refused";
      continue;
    }
    if (appendLine(lines, move)) accepted.push_back(move);
  }
  std::lock_guard lock(telemetryLock_);
  if (telemetryClosed_) return;
  mouseMoves_.insert(mouseMoves_.end(), accepted.begin(), accepted.end());
  if (movesJournal_ && !lines.empty()) movesJournal_->append(lines);
}

template <class Event>
void SessionWriter::appendEvent(const Event& event, std::vector<Event>& events,
                                std::unique_ptr<AppendOnlyFile>& journal) {
  std::string line;
  if (!valid(event)) {
    qCWarning(lcSessionWriter).noquote()
        << "SessionWriter: telemetry record with a non-finite number refused";
    return;
  }
  if (!appendLine(line, event)) return;
  std::lock_guard lock(telemetryLock_);
  if (telemetryClosed_) return;
  events.push_back(event);
  if (journal) journal->append(line);
}

void SessionWriter::appendMouseClick(const MouseClickEvent& click) {
  appendEvent(click, mouseClicks_, clicksJournal_);
}

void SessionWriter::appendKeystroke(const KeystrokeEvent& keystroke) {
  appendEvent(keystroke, keystrokes_, keystrokesJournal_);
}

void SessionWriter::writeCursorImage(const std::string& id, std::span<const std::uint8_t> pngData,
                                     const CursorInfo& info) {
  if (!isValidCursorId(id)) {
    qCWarning(lcSessionWriter).noquote() << "SessionWriter: cursor image with an unusable name refused";
    return;
  }
  try {
    writePrivateFileAtomically(
        cursorsDir_ / (id + ".png"),
        std::string_view(reinterpret_cast<const char*>(pngData.data()), pngData.size()));
  } catch (const std::exception& e) {
    qCWarning(lcSessionWriter).noquote()
        << "SessionWriter: cannot write the cursor image" << q(id) << ":" << e.what();
  }
  bool added = false;
  {
    std::lock_guard lock(telemetryLock_);
    const bool known = std::any_of(cursorInfos_.begin(), cursorInfos_.end(),
                                   [&](const CursorInfo& c) { return c.id == id; });
    if (!known && !telemetryClosed_) {
      CursorInfo record = info;
      record.id = id;
      cursorInfos_.push_back(std::move(record));
      added = true;
    }
  }
  if (added) saveCursorInfos();
}

void SessionWriter::saveCursorInfos() {
  std::lock_guard fileLock(markerLock_);  // one writer of cursors.json at a time, in order
  if (finished_) return;
  std::vector<CursorInfo> infos;
  {
    std::lock_guard lock(telemetryLock_);
    infos = cursorInfos_;
  }
  try {
    writePrivateFileAtomically(recordingDir_ / kCursorsFileName, encodeCursorInfos(infos));
  } catch (const std::exception& e) {
    qCWarning(lcSessionWriter).noquote() << "SessionWriter: cannot write cursors.json:" << e.what();
  }
}

std::vector<MouseMoveEvent> SessionWriter::mouseMoves() const {
  std::lock_guard lock(telemetryLock_);
  return mouseMoves_;
}

std::vector<MouseClickEvent> SessionWriter::mouseClicks() const {
  std::lock_guard lock(telemetryLock_);
  return mouseClicks_;
}

std::vector<KeystrokeEvent> SessionWriter::keystrokes() const {
  std::lock_guard lock(telemetryLock_);
  return keystrokes_;
}

std::vector<CursorInfo> SessionWriter::cursorInfos() const {
  std::lock_guard lock(telemetryLock_);
  return cursorInfos_;
}

// ---- Finishing

void SessionWriter::finalize(double durationMs, double processTimeStartMs, double processTimeEndMs) {
  std::vector<std::string> problems;
  auto attempt = [&](const std::string& what, auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      problems.push_back(what + ": " + e.what());
    }
  };

  // 1. No more samples; complete the channel files (what is queued is still encoded). A
  // movie prepared for pictures that never came is dropped with its file.
  bool videoBegun = false;
  {
    std::lock_guard lock(writeLock_);
    mediaClosed_ = true;
    videoBegun = videoBegun_;
  }
  if (video_ && !videoBegun) video_->cancel();
  // Each completed file is then rewritten as an ordinary file; when that fails the
  // fragmented file stays, plays all the same, and the failure is reported as a warning.
  RecordedChannels channels;
  channels.displayBounds = displayBounds();
  std::vector<std::string> warnings;
  auto finishChannel = [&](MediaChannel* channel, const char* what, std::string_view filename) {
    if (!channel) return false;
    if (media::Status status = channel->finish(); !status) {
      problems.push_back(std::string(what) + ": " + status.error().message);
      return true;  // recovery makes the file ordinary later
    }
    if (auto ordinary = media::finishFragmentedFile(recordingDir_ / filename); !ordinary) {
      warnings.push_back(std::string(what) + " kept as a fragmented file: " + ordinary.error().message);
      qCWarning(lcSessionWriter).noquote() << "SessionWriter:" << q(warnings.back());
    }
    return true;
  };
  channels.display = finishChannel(videoBegun ? video_.get() : nullptr, "display video", videoFilename);
  channels.systemAudio = finishChannel(systemAudio_ ? systemAudio_->channel.get() : nullptr, "system audio",
                                       systemAudioFilename);
  finishChannel(microphone_ ? microphone_->channel.get() : nullptr, "microphone", micFilename);
  {
    std::lock_guard lock(markerLock_);
    finishWarnings_ = warnings;
  }

  // 2. The telemetry as it stands; later records are ignored.
  std::vector<MouseMoveEvent> moves;
  std::vector<MouseClickEvent> clicks;
  std::vector<KeystrokeEvent> keys;
  std::vector<CursorInfo> cursors;
  {
    std::lock_guard lock(telemetryLock_);
    telemetryClosed_ = true;
    moves = mouseMoves_;
    clicks = mouseClicks_;
    keys = keystrokes_;
    cursors = cursorInfos_;
  }

  // 3. Each file on its own: one that fails does not keep the others from being written.
  attempt(std::string(MouseMoveEvent::fileName), [&] {
    writeTelemetryFile(recordingDir_ / MouseMoveEvent::fileName, moves);
    restrictToOwner(recordingDir_ / MouseMoveEvent::fileName);
  });
  attempt(std::string(MouseClickEvent::fileName), [&] {
    writeTelemetryFile(recordingDir_ / MouseClickEvent::fileName, clicks);
    restrictToOwner(recordingDir_ / MouseClickEvent::fileName);
  });
  attempt(std::string(KeystrokeEvent::fileName), [&] {
    writeTelemetryFile(recordingDir_ / KeystrokeEvent::fileName, keys);
    restrictToOwner(recordingDir_ / KeystrokeEvent::fileName);
  });
  attempt(std::string(kCursorsFileName), [&] {
    std::lock_guard lock(markerLock_);
    writePrivateFileAtomically(recordingDir_ / kCursorsFileName, encodeCursorInfos(cursors));
  });

  // 4. metadata.json, always attempted.
  std::error_code ec;
  channels.microphone = fs::exists(recordingDir_ / micFilename, ec);
  const double now = clock_.unixSeconds();
  SessionInfo info;
  info.durationMs = durationMs;
  info.processTimeStartMs = processTimeStartMs;
  info.processTimeEndMs = processTimeEndMs;
  info.unixStartMs = now * 1000.0 - durationMs;
  info.unixEndMs = info.unixStartMs + durationMs;
  attempt(std::string(kRecordingMetadataFileName), [&] {
    writePrivateFileAtomically(recordingDir_ / kRecordingMetadataFileName,
                               encodeRecordingSession(makeScreenRecordingSession(channels, info)));
  });

  if (!problems.empty()) {
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "; ") + p;
    qCWarning(lcSessionWriter).noquote() << "SessionWriter: finishing the recording failed:" << q(text);
    throw RecordingError::sessionWriterFailed(text);
  }

  // 5. Finished: the journals and the marker go, and recovery will leave the folder alone.
  {
    std::lock_guard lock(telemetryLock_);
    for (auto* journal : {movesJournal_.get(), clicksJournal_.get(), keystrokesJournal_.get()}) {
      if (!journal) continue;
      journal->close();
      removeQuietly(journal->path());
    }
  }
  {
    std::lock_guard lock(markerLock_);
    finished_ = true;
    removeQuietly(recordingDir_ / inProgressFilename);
  }
  releaseLock();
}

void SessionWriter::abandon() {
  {
    std::lock_guard lock(writeLock_);
    mediaClosed_ = true;
  }
  if (video_) video_->cancel();
  if (systemAudio_ && systemAudio_->channel) systemAudio_->channel->cancel();
  if (microphone_ && microphone_->channel) microphone_->channel->cancel();
  {
    std::lock_guard lock(telemetryLock_);
    telemetryClosed_ = true;
    for (auto* journal : {movesJournal_.get(), clicksJournal_.get(), keystrokesJournal_.get()})
      if (journal) journal->close();
  }
  {
    std::lock_guard lock(markerLock_);
    finished_ = true;
    removeQuietly(recordingDir_ / inProgressFilename);
  }
  releaseLock();
}

}  // namespace korvane
