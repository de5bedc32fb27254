#include "capture/session_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "capture/audio_alignment.h"
#include "capture/disk_reserve.h"
#include "capture/in_progress_marker.h"
#include "capture/recording_error.h"
#include "capture/session_folders.h"
#include "capture/session_metadata.h"
#include "model/recording_metadata.h"
#include "platform/media/fragment_tail.h"
#include "platform/media/fragmented_file.h"
#include "platform/media/media_info.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcSessionWriter, "korvane.capture.sessionwriter")

namespace fs = std::filesystem;

namespace {

// The display's encoder queue holds a second of pictures at 60 a second (a busy machine holds
// the encoder up for that long at times), within 256 MB, and never fewer than 8. At most 6 of
// them keep a buffer of the source's (the X11 grabber has 12); later ones are converted to YUV
// 4:2:0 on the way in, so the memory counted is theirs.
constexpr double kVideoQueueSeconds = 1.0;
constexpr double kVideoQueueRate = 60;
constexpr std::size_t kVideoQueueBytes = std::size_t{256} << 20;
constexpr std::size_t kVideoQueueSharedPictures = 6;
std::size_t videoQueueFrames(int width, int height) {
  const std::size_t byTime = static_cast<std::size_t>(kVideoQueueSeconds * kVideoQueueRate);
  const std::size_t frameBytes = static_cast<std::size_t>(std::max(width, 2)) * std::max(height, 2) * 3 / 2;
  return std::max<std::size_t>(8, std::min(byTime, kVideoQueueBytes / frameBytes));
}
// While the encoder is behind, the display's queue holds at most this many seconds of pictures,
// in media time and in the encoder's time (MediaChannel::setMaxQueuedSeconds), and the screen's
// reader reads at the encoder's pace. With the tenth of a second an encoded sample waits at most
// to reach the disk, a kill loses about half a second of picture at most however busy the
// machine is, as long as the encoder and the reader get their turns.
constexpr std::chrono::milliseconds kVideoMaxQueued{250};
// Every channel puts what it encoded on the disk this long after the first of it at the latest.
constexpr std::chrono::milliseconds kFlushInterval{100};
constexpr std::size_t kAudioQueueBlocks = 256;
constexpr std::int32_t kVideoTimescale = 600;

// The rate the display movie declares for a source that said it delivers `framesPerSecond`
// (0 when it did not).
int declaredRate(int framesPerSecond) {
  return framesPerSecond > 0 ? std::min(framesPerSecond, 1000) : SessionWriter::kDefaultFramesPerSecond;
}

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

// Whether an error's words say that the filesystem is full.
bool saysDiskFull(const std::string& error) {
  return error.find(std::strerror(ENOSPC)) != std::string::npos ||
         error.find(std::strerror(EDQUOT)) != std::string::npos;
}

}  // namespace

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

// ---- The display movie

class SessionWriter::VideoChannel : public VideoSink {
 public:
  struct State {
    std::shared_ptr<MediaChannel> channel;  // from prepareVideo() or the first picture
    bool preparing = false;                 // prepareVideo() is setting it up
    bool begun = false;                     // the first picture came: the movie's time zero
    bool setupFailed = false;
    bool closed = false;
    std::int64_t firstNs = 0;
    std::int64_t lastNs = 0;  // the last picture handed to the encoder
    std::int64_t lastTick = -1;
    int frameRate = kDefaultFramesPerSecond;  // the rate the movie declares
    std::int64_t missed = 0;                  // pictures the source let pass once the movie began
  };

  explicit VideoChannel(SessionWriter& writer) : writer_(writer) {}

  void prepareVideo(int width, int height, int framesPerSecond) override;
  void writeVideoSample(const media::ImageView& image, std::int64_t uptimeNs) override {
    write(image, uptimeNs, nullptr);
  }
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override {
    const media::ImageView image = picture.image;
    write(image, uptimeNs, &picture);
  }
  void notePicturesMissed(std::int64_t count) override {
    state.withLock([&](State& s) {
      if (s.begun && !s.closed && count > 0) s.missed += count;
    });
  }

  Guarded<State> state;
  // Set before the first picture. A full queue holds the screen's reader back, up to a second,
  // rather than lose a picture it read: it reads again once there is room, and stamps that
  // picture with its own time.
  VideoQueue queue;

 private:
  void write(const media::ImageView& image, std::int64_t uptimeNs, SharedPicture* shared);
  // `framesPerSecond`: what the source said it delivers, 0 when it did not.
  std::unique_ptr<MediaChannel> open(int width, int height, int framesPerSecond) const;

  SessionWriter& writer_;
  // One hand-over at a time, so that pictures reach the encoder in order. The state's lock is
  // not held while a hand-over waits for room in the encoder's queue: the writer's other
  // calls (the engine's look at the folder, once a second) do not wait with it.
  std::mutex handOver_;
};

std::unique_ptr<MediaChannel> SessionWriter::VideoChannel::open(int width, int height,
                                                                int framesPerSecond) const {
  const fs::path file = writer_.recordingDir_ / videoFilename;
  media::WriterSettings settings;
  settings.container = media::Container::mov;
  media::VideoEncoding v;
  v.width = width;
  v.height = height;
  // The rate the encoder is told: its rate control spreads the bit rate over that many pictures
  // a second, and players read it from the stream.
  v.frameRate = declaredRate(framesPerSecond);
  v.timescale = kVideoTimescale;
  v.bitRate = kVideoBitRate;
  // The recording is encoded again at export: it spends bits, not processor time. The fastest
  // preset overshoots its average on busy pictures, so the rate is also capped: a second of
  // recording stays within kBytesPerSecond, which the low-space warning counts on.
  v.preset = "ultrafast";
  v.maxBitRate = kVideoBitRate;
  v.lowLatency = true;  // a frame is on disk with its fragment, not held in the encoder
  settings.video = v;
  settings.fragmented = true;
  settings.fragmentSeconds = kFragmentSeconds;
  settings.onDiskFull = [&writer = writer_] { return writer.makeRoom("display movie"); };
  auto channel = std::make_unique<MediaChannel>(
      "display video", queue.frames > 0 ? queue.frames : videoQueueFrames(width, height),
      kVideoQueueSharedPictures);
  const std::chrono::milliseconds maxQueued = queue.maxQueued.value_or(
      &writer_.clock_ == &RecordingClock::system() ? kVideoMaxQueued : std::chrono::milliseconds(0));
  channel->setRoomWait(queue.roomWait);
  channel->setMaxQueuedSeconds(std::chrono::duration<double>(maxQueued).count());
  channel->setFlushInterval(kFlushInterval);
  channel->setFailureHandler([&writer = writer_](const media::Error& error) {
    writer.reportFailure("writing the display movie failed: " + error.message);
  });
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

void SessionWriter::VideoChannel::prepareVideo(int width, int height, int framesPerSecond) {
  width &= ~1;
  height &= ~1;
  if (width < 2 || height < 2) return;
  const bool go = state.withLock([](State& s) {
    if (s.closed || s.setupFailed || s.channel || s.preparing) return false;
    s.preparing = true;
    return true;
  });
  if (!go) return;
  // The encoder takes a while to set up; audio keeps flowing meanwhile.
  std::shared_ptr<MediaChannel> channel = open(width, height, framesPerSecond);
  const bool unused = state.withLock([&](State& s) {
    s.preparing = false;
    if (!channel) {
      s.setupFailed = true;
      return false;
    }
    if (s.closed) return true;
    s.channel = channel;
    s.frameRate = declaredRate(framesPerSecond);
    return false;
  });
  if (unused) channel->cancel();
}

void SessionWriter::VideoChannel::write(const media::ImageView& image, std::int64_t uptimeNs,
                                        SharedPicture* shared) {
  if (image.format != media::ImageView::Format::bgra || !image.planes[0]) return;
  std::lock_guard order(handOver_);
  std::shared_ptr<MediaChannel> channel;  // set when the picture is to be handed over
  std::int64_t tick = 0;
  const bool began = state.withLock([&](State& s) {
    if (s.closed || s.setupFailed || s.preparing) return false;
    bool first = false;
    if (!s.begun) {
      if (image.width < 2 || image.height < 2) return false;  // the next frame tries again
      if (!s.channel) {
        // Not prepared: set up here, for the size of this picture.
        s.channel = open(image.width & ~1, image.height & ~1, 0);
        s.frameRate = declaredRate(0);
        if (!s.channel) {
          s.setupFailed = true;
          return false;
        }
      }
      qCInfo(lcSessionWriter).noquote() << QString("SessionWriter: first video frame %1x%2, pixel format: %3")
                                               .arg(s.channel->width())
                                               .arg(s.channel->height())
                                               .arg(q(fourCC(0x42475241)));  // 'BGRA'
      s.begun = true;
      s.firstNs = uptimeNs;
      s.lastTick = -1;
      first = true;
      qCInfo(lcSessionWriter).noquote() << "SessionWriter: video recording started";
    }
    tick = static_cast<std::int64_t>(
        std::llround(static_cast<double>(uptimeNs - s.firstNs) * kVideoTimescale / 1e9));
    if (tick > s.lastTick) channel = s.channel;
    return first;
  });
  const media::MediaTime time{tick, kVideoTimescale};
  if (channel && (shared ? channel->pushVideo(std::move(*shared), time) : channel->pushVideo(image, time)))
    state.withLock([&](State& s) {
      if (s.channel != channel) return;  // closed meanwhile
      s.lastTick = tick;
      s.lastNs = uptimeNs;
    });
  if (began) writer_.noteChannelStart(&Marker::videoStartUptimeMs, uptimeNs);
}

// ---- The audio files

class SessionWriter::AudioChannel : public AudioSink {
 public:
  struct State {
    std::shared_ptr<MediaChannel> channel;
    bool setupFailed = false;
    bool formatWarned = false;
    bool closed = false;
    int sampleRate = 0;
    int channels = 0;
    AudioPlacement placement;
  };

  AudioChannel(SessionWriter& writer, std::string label, std::string_view filename, std::int64_t bitRate,
               std::optional<double> Marker::*startField)
      : label(std::move(label)),
        filename(filename),
        bitRate_(bitRate),
        startField_(startField),
        writer_(writer) {}

  void writeAudioSample(const CapturedAudio& audio) override;

  const std::string label;
  const std::string filename;
  Guarded<State> state;

 private:
  std::unique_ptr<MediaChannel> open(const CapturedAudio& audio) const;

  const std::int64_t bitRate_;
  std::optional<double> Marker::*const startField_;
  SessionWriter& writer_;
};

std::unique_ptr<MediaChannel> SessionWriter::AudioChannel::open(const CapturedAudio& audio) const {
  const fs::path file = writer_.recordingDir_ / filename;
  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{audio.sampleRate, audio.channels, bitRate_};
  settings.fragmented = true;
  settings.fragmentSeconds = kFragmentSeconds;
  settings.onDiskFull = [&writer = writer_, label = label] { return writer.makeRoom(label); };
  auto channel = std::make_unique<MediaChannel>(label, kAudioQueueBlocks);
  channel->setFlushInterval(kFlushInterval);
  channel->setFailureHandler([&writer = writer_, label = label](const media::Error& error) {
    writer.reportFailure("writing the " + label + " failed: " + error.message);
  });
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
        << "SessionWriter:" << q(label) << "setup failed:" << q(status.error().message);
    removeQuietly(file);
    return nullptr;
  }
  return channel;
}

void SessionWriter::AudioChannel::writeAudioSample(const CapturedAudio& audio) {
  if (audio.channels < 1 || audio.channels > 2 || audio.sampleRate < 8000 || audio.sampleRate > 96000 ||
      audio.interleaved.empty() || audio.interleaved.size() % static_cast<std::size_t>(audio.channels) != 0)
    return;
  // The copy for the encoder is made before the lock is taken.
  std::vector<float> samples(audio.interleaved.begin(), audio.interleaved.end());
  const std::int64_t frames = audio.frameCount();
  const bool opened = state.withLock([&](State& s) {
    if (s.closed || s.setupFailed) return false;
    bool first = false;
    if (!s.channel) {
      s.channel = open(audio);
      if (!s.channel) {
        s.setupFailed = true;
        return false;
      }
      s.sampleRate = audio.sampleRate;
      s.channels = audio.channels;
      s.placement.begin(audio.sampleRate, audio.uptimeNs);
      first = true;
    } else if (audio.sampleRate != s.sampleRate || audio.channels != s.channels) {
      if (!s.formatWarned)
        qCWarning(lcSessionWriter).noquote()
            << "SessionWriter:" << q(label) << "format changed; dropping its samples";
      s.formatWarned = true;
      return false;
    }
    const std::optional<std::int64_t> placeAt = s.placement.placeAt(audio.uptimeNs);
    std::optional<media::MediaTime> at;
    if (placeAt) at = media::MediaTime{*placeAt, s.sampleRate};
    if (s.channel->pushAudio(std::move(samples), at))
      s.placement.written(placeAt.value_or(s.placement.framesPlaced()), frames);
    return first;
  });
  if (opened) writer_.noteChannelStart(startField_, audio.uptimeNs);
}

// ---- The writer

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

  reserve_ = std::make_shared<DiskReserve>(recordingDir_, kDiskReserveBytes);
  video_ = std::make_unique<VideoChannel>(*this);
  systemAudio_ = std::make_unique<AudioChannel>(*this, "system audio", systemAudioFilename,
                                                kSystemAudioBitRate, &Marker::systemAudioStartUptimeMs);
  microphone_ = std::make_unique<AudioChannel>(*this, "microphone", micFilename, kMicrophoneBitRate,
                                               &Marker::microphoneStartUptimeMs);

  try {
    marker_.withLock([&](Marker& m) {
      m.createdUptimeMs = clock_.uptimeSeconds() * 1000.0;
      m.createdUnixMs = clock_.unixSeconds() * 1000.0;
      InProgressMarker marker;
      marker.createdUptimeMs = m.createdUptimeMs;
      marker.createdUnixMs = m.createdUnixMs;
      writePrivateFileAtomically(recordingDir_ / inProgressFilename, marker.encode());
    });
    telemetry_.withLock([&](Telemetry& t) {
      t.movesJournal =
          std::make_unique<AppendOnlyFile>(recordingDir_ / telemetryJournalName(MouseMoveEvent::fileName));
      t.clicksJournal =
          std::make_unique<AppendOnlyFile>(recordingDir_ / telemetryJournalName(MouseClickEvent::fileName));
      t.keystrokesJournal =
          std::make_unique<AppendOnlyFile>(recordingDir_ / telemetryJournalName(KeystrokeEvent::fileName));
    });
    writePrivateFileAtomically(recordingDir_ / kCursorsFileName, "[]");
  } catch (...) {
    releaseLock();
    throw;
  }
}

SessionWriter::~SessionWriter() {
  // Channel files complete themselves when their channels go; the marker and the journals
  // stay for recovery unless the folder was finished or abandoned.
  closeChannels();
  telemetry_.withLock([](Telemetry& t) {
    t.closed = true;
    t.movesJournal.reset();
    t.clicksJournal.reset();
    t.keystrokesJournal.reset();
  });
  releaseLock();
}

void SessionWriter::closeChannels() {
  // Each channel is taken out under its lock and let go of outside it (which completes its file).
  std::shared_ptr<MediaChannel> video = video_->state.withLock([](VideoChannel::State& s) {
    s.closed = true;
    return std::move(s.channel);
  });
  video.reset();
  for (AudioChannel* track : {systemAudio_.get(), microphone_.get()}) {
    std::shared_ptr<MediaChannel> channel = track->state.withLock([](AudioChannel::State& s) {
      s.closed = true;
      return std::move(s.channel);
    });
    channel.reset();
  }
}

CaptureSinks SessionWriter::sinks(const std::shared_ptr<SessionWriter>& writer) {
  CaptureSinks sinks;
  sinks.display = std::shared_ptr<VideoSink>(writer, &writer->display());
  sinks.systemAudio = std::shared_ptr<AudioSink>(writer, &writer->systemAudio());
  sinks.microphone = std::shared_ptr<AudioSink>(writer, &writer->microphone());
  sinks.telemetry = writer;
  return sinks;
}

VideoSink& SessionWriter::display() {
  return *video_;
}

AudioSink& SessionWriter::systemAudio() {
  return *systemAudio_;
}

AudioSink& SessionWriter::microphone() {
  return *microphone_;
}

void SessionWriter::releaseLock() {
  if (lockFd_ >= 0) ::close(lockFd_);  // closing drops the flock
  lockFd_ = -1;
}

std::optional<std::string> SessionWriter::saveMarker(Marker& m) {
  if (m.finished) return std::nullopt;
  InProgressMarker marker;
  marker.createdUptimeMs = m.createdUptimeMs;
  marker.createdUnixMs = m.createdUnixMs;
  marker.processTimeStartMs = m.processTimeStartMs;
  marker.unixStartMs = m.unixStartMs;
  if (!m.displayBounds.isEmpty() || m.displayBounds.x != 0 || m.displayBounds.y != 0)
    marker.bounds = m.displayBounds;
  marker.videoStartUptimeMs = m.videoStartUptimeMs;
  marker.systemAudioStartUptimeMs = m.systemAudioStartUptimeMs;
  marker.microphoneStartUptimeMs = m.microphoneStartUptimeMs;
  if (m.lostCamera) {
    marker.lostCameraFirstPictureMs = m.lostCamera->firstPictureMs;
    marker.lostCameraLastPictureMs = m.lostCamera->lastPictureMs;
  }
  try {
    writePrivateFileAtomically(recordingDir_ / inProgressFilename, marker.encode());
  } catch (const std::exception& e) {
    qCWarning(lcSessionWriter).noquote()
        << "SessionWriter: cannot update the in-progress marker:" << e.what();
    return std::string("writing the in-progress marker failed: ") + e.what();
  }
  return std::nullopt;
}

void SessionWriter::setWriteFailureHandler(std::function<void(const WriteFailure&)> handler) {
  std::lock_guard lock(failureMutex_);
  onWriteFailure_ = std::move(handler);
}

void SessionWriter::reportFailure(const std::string& error) {
  std::function<void(const WriteFailure&)> handler;
  {
    std::lock_guard lock(failureMutex_);
    if (failureReported_) return;
    failureReported_ = true;
    handler = onWriteFailure_;
  }
  qCWarning(lcSessionWriter).noquote()
      << "SessionWriter: the recording can no longer be written:" << q(error);
  if (handler) handler(WriteFailure{error, saysDiskFull(error)});
}

bool SessionWriter::makeRoom(const std::string& what) {
  if (!reserve_->release()) return false;
  // The recording stops; until then the reserve's room takes what is queued.
  reportFailure("writing the " + what + " found the disk full: " + std::strerror(ENOSPC));
  return true;
}

std::optional<std::string> SessionWriter::checkFolder() {
  // The lock's descriptor is the "recording" folder itself: removed, it has no link left.
  struct stat st {};
  if (lockFd_ >= 0 && ::fstat(lockFd_, &st) == 0 && st.st_nlink == 0)
    return std::string("the recording folder was removed");
  const bool video =
      video_->state.withLock([](const VideoChannel::State& s) { return s.channel != nullptr; });
  std::vector<std::string_view> files;
  if (video) files.push_back(videoFilename);
  if (systemAudioStarted()) files.push_back(systemAudioFilename);
  if (microphoneStarted()) files.push_back(micFilename);
  for (const std::string_view name : files) {
    const fs::path file = recordingDir_ / name;
    if (::stat(file.c_str(), &st) != 0 || st.st_nlink == 0)
      return "the file " + std::string(name) + " of the recording was removed";
  }
  // The marker is rewritten: a folder that can no longer be written fails here.
  std::optional<std::string> problem = marker_.withLock([&](Marker& m) { return saveMarker(m); });
  if (problem) problem = "the recording folder can no longer be written (" + *problem + ")";
  return problem;
}

void SessionWriter::noteChannelStart(std::optional<double> Marker::*field, std::int64_t uptimeNs) {
  const auto problem = marker_.withLock([&](Marker& m) {
    m.*field = static_cast<double>(uptimeNs) / 1e6;
    return saveMarker(m);
  });
  if (problem) reportFailure(*problem);
}

void SessionWriter::setDisplayBounds(const RectD& bounds) {
  const auto problem = marker_.withLock([&](Marker& m) {
    m.displayBounds = bounds;
    return saveMarker(m);
  });
  if (problem) reportFailure(*problem);
}

RectD SessionWriter::displayBounds() const {
  return marker_.withLock([](const Marker& m) { return m.displayBounds; });
}

void SessionWriter::markRecordingStarted(double processTimeStartMs, double unixStartMs) {
  const auto problem = marker_.withLock([&](Marker& m) {
    m.processTimeStartMs = processTimeStartMs;
    m.unixStartMs = unixStartMs;
    return saveMarker(m);
  });
  if (problem) reportFailure(*problem);
}

void SessionWriter::noteLostCamera(double firstPictureMs, double lastPictureMs) {
  const auto problem = marker_.withLock([&](Marker& m) {
    m.lostCamera = LostCameraMovie{firstPictureMs, lastPictureMs};
    return saveMarker(m);
  });
  if (problem) reportFailure(*problem);
}

void SessionWriter::waitUntilWritten() {
  // The channels are shared out under their locks and waited for outside them, so that the
  // sources keep delivering meanwhile.
  std::vector<std::shared_ptr<MediaChannel>> channels;
  channels.push_back(video_->state.withLock([](const VideoChannel::State& s) { return s.channel; }));
  for (AudioChannel* track : {systemAudio_.get(), microphone_.get()})
    channels.push_back(track->state.withLock([](const AudioChannel::State& s) { return s.channel; }));
  for (const auto& channel : channels)
    if (channel) channel->waitUntilWritten();
}

std::vector<std::string> SessionWriter::finishWarnings() const {
  return marker_.withLock([](const Marker& m) { return m.finishWarnings; });
}

bool SessionWriter::videoStarted() const {
  return video_->state.withLock([](const VideoChannel::State& s) { return s.begun; });
}

bool SessionWriter::systemAudioStarted() const {
  return systemAudio_->state.withLock([](const AudioChannel::State& s) { return s.channel != nullptr; });
}

bool SessionWriter::microphoneStarted() const {
  return microphone_->state.withLock([](const AudioChannel::State& s) { return s.channel != nullptr; });
}

double SessionWriter::microphoneSeconds() const {
  return microphone_->state.withLock([](const AudioChannel::State& s) {
    return s.channel && s.sampleRate > 0 ? static_cast<double>(s.placement.framesPlaced()) / s.sampleRate
                                         : 0.0;
  });
}

bool SessionWriter::videoWriterSetupFailed() const {
  return video_->state.withLock([](const VideoChannel::State& s) { return s.setupFailed; });
}

std::int64_t SessionWriter::videoFrameCount() const {
  return video_->state.withLock([](const VideoChannel::State& s) -> std::int64_t {
    return s.channel && s.begun ? s.channel->appendedCount() : 0;
  });
}

LeftOutPictures SessionWriter::leftOutPictures() const {
  return video_->state.withLock([](const VideoChannel::State& s) {
    if (!s.channel || !s.begun) return LeftOutPictures{0, 0};
    const std::int64_t count = s.missed + s.channel->queueStatistics().droppedFull;
    return LeftOutPictures{count, count + s.channel->appendedCount()};
  });
}

void SessionWriter::setVideoQueue(const VideoQueue& queue) {
  video_->queue = queue;
}

MediaChannel::QueueStatistics SessionWriter::videoQueueStatistics() const {
  const std::shared_ptr<MediaChannel> channel =
      video_->state.withLock([](const VideoChannel::State& s) { return s.channel; });
  return channel ? channel->queueStatistics() : MediaChannel::QueueStatistics{};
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
  const std::string failed = telemetry_.withLock([&](Telemetry& t) {
    if (t.closed) return std::string();
    t.mouseMoves.insert(t.mouseMoves.end(), accepted.begin(), accepted.end());
    if (t.movesJournal && !lines.empty()) t.movesJournal->append(lines);
    return t.movesJournal && t.movesJournal->failed() ? t.movesJournal->failure() : std::string();
  });
  if (!failed.empty()) reportFailure("writing the pointer moves failed: " + failed);
}

template <class Event>
void SessionWriter::appendEvent(const Event& event, std::vector<Event> Telemetry::*events,
                                std::unique_ptr<AppendOnlyFile> Telemetry::*journal) {
  std::string line;
  if (!valid(event)) {
    qCWarning(lcSessionWriter).noquote()
        << "SessionWriter: telemetry record with a non-finite number refused";
    return;
  }
  if (!appendLine(line, event)) return;
  const std::string failed = telemetry_.withLock([&](Telemetry& t) {
    if (t.closed) return std::string();
    (t.*events).push_back(event);
    if (t.*journal) (t.*journal)->append(line);
    return t.*journal && (t.*journal)->failed() ? (t.*journal)->failure() : std::string();
  });
  if (!failed.empty())
    reportFailure("writing the " + std::string(Event::fileName) + " journal failed: " + failed);
}

void SessionWriter::appendMouseClick(const MouseClickEvent& click) {
  appendEvent(click, &Telemetry::mouseClicks, &Telemetry::clicksJournal);
}

void SessionWriter::appendKeystroke(const KeystrokeEvent& keystroke) {
  appendEvent(keystroke, &Telemetry::keystrokes, &Telemetry::keystrokesJournal);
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
  CursorInfo record = info;
  record.id = id;
  cursors_.withLock([&](Cursors& c) {
    const bool known =
        std::any_of(c.infos.begin(), c.infos.end(), [&](const CursorInfo& known) { return known.id == id; });
    if (known || c.closed) return;
    c.infos.push_back(std::move(record));
    try {
      writePrivateFileAtomically(recordingDir_ / kCursorsFileName, encodeCursorInfos(c.infos));
    } catch (const std::exception& e) {
      qCWarning(lcSessionWriter).noquote() << "SessionWriter: cannot write cursors.json:" << e.what();
    }
  });
}

std::vector<MouseMoveEvent> SessionWriter::mouseMoves() const {
  return telemetry_.withLock([](const Telemetry& t) { return t.mouseMoves; });
}

std::vector<MouseClickEvent> SessionWriter::mouseClicks() const {
  return telemetry_.withLock([](const Telemetry& t) { return t.mouseClicks; });
}

std::vector<KeystrokeEvent> SessionWriter::keystrokes() const {
  return telemetry_.withLock([](const Telemetry& t) { return t.keystrokes; });
}

std::vector<CursorInfo> SessionWriter::cursorInfos() const {
  return cursors_.withLock([](const Cursors& c) { return c.infos; });
}

// ---- Finishing

void SessionWriter::finalize(double durationMs, double processTimeStartMs, double processTimeEndMs,
                             const FinishControl& control) {
  reserve_->release();  // the files are rewritten: room is wanted for that now
  if (lockFd_ < 0) {
    // A retry after a failed finish let go of the folder: take it back, unless recovery did.
    const int fd = ::open(recordingDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (fd >= 0) ::close(fd);
      throw RecordingError::sessionWriterFailed("the recording folder is being recovered");
    }
    lockFd_ = fd;
    std::error_code ec;
    if (!fs::exists(recordingDir_ / inProgressFilename, ec)) {
      releaseLock();
      throw RecordingError::sessionWriterFailed("the recording folder was recovered meanwhile");
    }
  }
  std::vector<std::string> problems;
  auto attempt = [&](const std::string& what, auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      problems.push_back(what + ": " + e.what());
    }
  };
  // Three channel files, three telemetry files, cursors.json and metadata.json.
  constexpr int kSteps = 8;
  int stepsDone = 0;
  auto step = [&] {
    if (control.stopRequested && control.stopRequested()) {
      qCInfo(lcSessionWriter).noquote() << "SessionWriter: finishing stopped; the folder stays recoverable";
      throw FinishCancelled();
    }
  };
  auto stepDone = [&] {
    ++stepsDone;
    if (control.progress) control.progress(static_cast<double>(stepsDone) / kSteps);
  };

  // 1. No more samples: each channel is closed and shared out under its lock, then completed
  // outside it (what is queued is still encoded). A movie prepared for pictures that never
  // came is dropped with its file.
  struct Closed {
    std::shared_ptr<MediaChannel> channel;
    bool begun = false;
    std::int64_t firstNs = 0;
    std::int64_t lastNs = 0;
    int frameRate = kDefaultFramesPerSecond;
    std::int64_t missed = 0;
  };
  const Closed video = video_->state.withLock([](VideoChannel::State& s) {
    s.closed = true;
    return Closed{s.channel, s.begun, s.firstNs, s.lastNs, s.frameRate, s.missed};
  });
  // The movie ends at the stop: its last picture lasts until then, however long ago it came
  // (a still screen sends none). A picture that came at the stop or after it lasts one frame
  // at the declared rate.
  const auto toTick = [&](std::int64_t ns) {
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(ns - video.firstNs) * kVideoTimescale / 1e9));
  };
  const double stopNs = processTimeEndMs * 1e6;
  const std::int64_t lastTick = toTick(video.lastNs);
  std::int64_t endTick = std::isfinite(stopNs) && stopNs > static_cast<double>(video.lastNs)
                             ? toTick(static_cast<std::int64_t>(stopNs))
                             : toTick(video.lastNs + 1'000'000'000 / std::max(video.frameRate, 1));
  endTick = std::max(endTick, lastTick + 1);
  const media::MediaTime videoEnd{endTick, kVideoTimescale};
  std::shared_ptr<MediaChannel> audio[2];
  for (int i = 0; i < 2; ++i)
    audio[i] = (i == 0 ? systemAudio_ : microphone_)->state.withLock([](AudioChannel::State& s) {
      s.closed = true;
      return s.channel;
    });
  if (video.channel && !video.begun) video.channel->cancel();

  // Each completed file is then rewritten as an ordinary file; when that fails the
  // fragmented file stays, plays all the same, and the failure is reported as a warning.
  RecordedChannels channels;
  channels.displayBounds = displayBounds();
  channels.lostCamera = marker_.withLock([](const Marker& m) { return m.lostCamera; });
  std::vector<std::string> warnings;
  bool displayCut = false;  // writing the display movie stopped part-way: it ends before the last picture
  auto finishChannel = [&](MediaChannel* channel, const std::string& what, std::string_view filename) {
    step();
    const bool present = [&] {
      if (!channel) return false;
      const fs::path file = recordingDir_ / filename;
      if (media::Status status = channel->finish(); !status) {
        // Writing stopped part-way (a full disk, say): the file keeps what reached it.
        std::error_code ec;
        if (!fs::exists(file, ec)) {
          problems.push_back(what + ": " + status.error().message);
          return false;
        }
        warnings.push_back(what + " ends where writing failed: " + status.error().message);
        if (filename == videoFilename) displayCut = true;
        qCWarning(lcSessionWriter).noquote() << "SessionWriter:" << q(warnings.back());
      }
      const std::optional<media::MediaTime> end =
          filename == videoFilename ? std::optional<media::MediaTime>(videoEnd) : std::nullopt;
      if (auto ordinary = media::finishFragmentedFile(file, end); !ordinary) {
        warnings.push_back(what + " kept as a fragmented file: " + ordinary.error().message);
        qCWarning(lcSessionWriter).noquote() << "SessionWriter:" << q(warnings.back());
        // Without room for the rewrite, a fragment left half-written is cut off in place, so
        // that the file plays to its last whole fragment.
        if (auto cut = media::cutUnfinishedFragment(file); !cut)
          qCWarning(lcSessionWriter).noquote() << "SessionWriter:" << q(cut.error().message);
        else if (*cut > 0)
          qCInfo(lcSessionWriter).noquote()
              << "SessionWriter:" << q(what) << ": cut off" << *cut << "bytes of an unfinished fragment";
      }
      return true;
    }();
    stepDone();
    return present;
  };
  channels.display =
      finishChannel(video.begun ? video.channel.get() : nullptr, "display video", videoFilename);
  if (channels.display) {
    // The pictures left out while the machine was busy: those the source let pass, and those
    // refused because the encoder stayed behind longer than a hand-over waits; those refused
    // after writing failed are not counted: the movie says where it ends.
    const std::int64_t dropped = video.channel->queueStatistics().droppedFull;
    channels.droppedDisplayFrames = dropped;
    channels.missedDisplayFrames = video.missed;
    channels.recordedDisplayFrames = video.channel->appendedCount();
    if (dropped > 0 || video.missed > 0)
      qCWarning(lcSessionWriter).noquote()
          << "SessionWriter: the display movie left out" << video.missed + dropped
          << "pictures:" << video.missed << "let pass by its source," << dropped
          << "refused: its encoder stayed behind longer than a hand-over waits";
  }
  channels.systemAudio = finishChannel(audio[0].get(), systemAudio_->label, systemAudioFilename);
  finishChannel(audio[1].get(), microphone_->label, micFilename);
  marker_.withLock([&](Marker& m) { m.finishWarnings = warnings; });

  // 2. The telemetry as it stands; later records are ignored.
  step();
  std::vector<MouseMoveEvent> moves;
  std::vector<MouseClickEvent> clicks;
  std::vector<KeystrokeEvent> keys;
  telemetry_.withLock([&](Telemetry& t) {
    t.closed = true;
    moves = t.mouseMoves;
    clicks = t.mouseClicks;
    keys = t.keystrokes;
  });

  // 3. Each file on its own: one that fails does not keep the others from being written.
  attempt(std::string(MouseMoveEvent::fileName), [&] {
    writeTelemetryFile(recordingDir_ / MouseMoveEvent::fileName, moves);
    restrictToOwner(recordingDir_ / MouseMoveEvent::fileName);
  });
  stepDone();
  step();
  attempt(std::string(MouseClickEvent::fileName), [&] {
    writeTelemetryFile(recordingDir_ / MouseClickEvent::fileName, clicks);
    restrictToOwner(recordingDir_ / MouseClickEvent::fileName);
  });
  stepDone();
  step();
  attempt(std::string(KeystrokeEvent::fileName), [&] {
    writeTelemetryFile(recordingDir_ / KeystrokeEvent::fileName, keys);
    restrictToOwner(recordingDir_ / KeystrokeEvent::fileName);
  });
  stepDone();
  step();
  attempt(std::string(kCursorsFileName), [&] {
    cursors_.withLock([&](Cursors& c) {
      c.closed = true;
      writePrivateFileAtomically(recordingDir_ / kCursorsFileName, encodeCursorInfos(c.infos));
    });
  });
  stepDone();

  // 4. metadata.json, always attempted.
  step();
  std::error_code ec;
  channels.microphone = fs::exists(recordingDir_ / micFilename, ec);
  SessionInfo info;
  info.durationMs = durationMs;
  info.processTimeStartMs = processTimeStartMs;
  info.processTimeEndMs = processTimeEndMs;
  if (channels.display) {
    // The movie's span: its first picture, and the end of its last as the file has it. When
    // writing stopped part-way, the pictures after the last whole fragment are not in it.
    info.processTimeStartMs = static_cast<double>(video.firstNs) / 1e6;
    double endMs = static_cast<double>(video.lastNs) / 1e6;
    if (const auto probed = media::probe(recordingDir_ / videoFilename); probed && probed->duration) {
      const double fileEndMs = info.processTimeStartMs + probed->duration->seconds() * 1000.0;
      endMs = displayCut ? fileEndMs : std::max(endMs, fileEndMs);
    }
    info.processTimeEndMs = endMs;
    info.durationMs = endMs - info.processTimeStartMs;
  }
  // The wall clock of the stored start, moved to the session's start.
  marker_.withLock([&](const Marker& m) {
    if (m.unixStartMs && m.processTimeStartMs)
      info.unixStartMs = *m.unixStartMs + (info.processTimeStartMs - *m.processTimeStartMs);
    else
      info.unixStartMs = m.createdUnixMs + (info.processTimeStartMs - m.createdUptimeMs);
  });
  info.unixEndMs = info.unixStartMs + info.durationMs;
  attempt(std::string(kRecordingMetadataFileName), [&] {
    writePrivateFileAtomically(recordingDir_ / kRecordingMetadataFileName,
                               encodeRecordingSession(makeScreenRecordingSession(channels, info)));
  });
  stepDone();

  if (!problems.empty()) {
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "; ") + p;
    qCWarning(lcSessionWriter).noquote() << "SessionWriter: finishing the recording failed:" << q(text);
    // The folder is left to recovery, which may take it at once: nothing of it stays open.
    closeJournals();
    releaseLock();
    throw RecordingError::sessionWriterFailed(text);
  }

  // 5. Finished: the journals and the marker go, and recovery will leave the folder alone.
  closeJournals();
  telemetry_.withLock([](Telemetry& t) {
    for (auto* journal : {t.movesJournal.get(), t.clicksJournal.get(), t.keystrokesJournal.get()})
      if (journal) removeQuietly(journal->path());
  });
  marker_.withLock([&](Marker& m) {
    m.finished = true;
    removeQuietly(recordingDir_ / inProgressFilename);
  });
  releaseLock();
}

void SessionWriter::closeJournals() {
  telemetry_.withLock([](Telemetry& t) {
    for (auto* journal : {t.movesJournal.get(), t.clicksJournal.get(), t.keystrokesJournal.get()})
      if (journal) journal->close();
  });
}

void SessionWriter::abandon() {
  reserve_->release();
  std::vector<std::shared_ptr<MediaChannel>> channels;
  channels.push_back(video_->state.withLock([](VideoChannel::State& s) {
    s.closed = true;
    return s.channel;
  }));
  for (AudioChannel* track : {systemAudio_.get(), microphone_.get()})
    channels.push_back(track->state.withLock([](AudioChannel::State& s) {
      s.closed = true;
      return s.channel;
    }));
  for (const auto& channel : channels)
    if (channel) channel->cancel();
  telemetry_.withLock([](Telemetry& t) {
    t.closed = true;
    for (auto* journal : {t.movesJournal.get(), t.clicksJournal.get(), t.keystrokesJournal.get()})
      if (journal) journal->close();
  });
  cursors_.withLock([](Cursors& c) { c.closed = true; });
  marker_.withLock([&](Marker& m) {
    m.finished = true;
    removeQuietly(recordingDir_ / inProgressFilename);
  });
  releaseLock();
}

}  // namespace korvane
