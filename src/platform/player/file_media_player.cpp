#include "platform/player/file_media_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMediaDevices>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/media/media_info.h"
#include "platform/player/output_gain.h"
#include "platform/player/playback_timeline.h"
#include "platform/player/time_stretcher.h"

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcPlayer, "korvane.player")

// How often the output is topped up and the end is looked for.
constexpr int kPumpIntervalMs = 10;

QString describe(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

}  // namespace

// One stretch of playback, from play() to a pause or the end.
struct FileMediaPlayer::Run {
  explicit Run(double position, double rate) : timeline(kSampleRate) { timeline.reset(0, position, rate); }

  ~Run() {
    if (sink) sink->stop();
  }

  PlaybackTimeline timeline;

  // Sound output; without a sink the clock is `monotonic`.
  std::unique_ptr<QAudioSink> sink;
  QIODevice* device = nullptr;
  bool int16Output = false;
  QElapsedTimer monotonic;

  // Decoded (and stretched) samples not yet written, from `pendingOffset` on.
  std::unique_ptr<TimeStretcher> stretcher;
  std::vector<float> pending;
  std::size_t pendingOffset = 0;
  std::vector<char> scratch;
  bool inputDone = false;
  // The output frame at which the item's sound ended; silence follows it so
  // that the device plays out everything before it.
  std::optional<std::int64_t> endFrame;

  std::int64_t writtenFrames = 0;
  // The most the device has offered to take at once: its buffer when empty.
  mutable qint64 capacityBytes = 0;
  mutable std::int64_t played = 0;

  int bytesPerFrame() const { return kChannels * (int16Output ? 2 : 4); }
  std::size_t pendingFrames() const { return (pending.size() - pendingOffset) / kChannels; }
  void clearPending() {
    pending.clear();
    pendingOffset = 0;
  }
};

FileMediaPlayer::FileMediaPlayer(std::filesystem::path path, PlaybackMode mode, QObject* parent)
    : MediaPlayer(parent), path_(std::move(path)), mode_(mode) {
  pumpTimer_.setTimerType(Qt::PreciseTimer);
  pumpTimer_.setInterval(kPumpIntervalMs);
  connect(&pumpTimer_, &QTimer::timeout, this, &FileMediaPlayer::pump);

  auto info = media::probe(path_);
  if (!info.ok()) {
    error_ = QString::fromStdString(info.error().message);
    qCWarning(lcPlayer) << "cannot read" << describe(path_) << ":" << error_;
    return;
  }
  const media::TrackInfo* audio = info->firstAudioTrack();
  if (info->duration) {
    duration_ = std::max(0.0, info->duration->seconds());
  } else if (audio && audio->duration) {
    duration_ = std::max(0.0, audio->duration->seconds());
  }
  if (mode_ == PlaybackMode::audio && audio) {
    auto decoder = media::AudioDecoder::open(path_, media::AudioFormat{kSampleRate, kChannels});
    if (decoder.ok()) {
      decoder_.emplace(std::move(decoder).value());
    } else {
      qCWarning(lcPlayer) << "cannot decode the sound of" << describe(path_) << ":"
                          << QString::fromStdString(decoder.error().message);
    }
  }
}

FileMediaPlayer::~FileMediaPlayer() {
  endRun();
}

MediaPlayerFactory FileMediaPlayer::factory() {
  return [](const std::filesystem::path& path, PlaybackMode mode) -> std::unique_ptr<MediaPlayer> {
    return std::make_unique<FileMediaPlayer>(path, mode);
  };
}

bool FileMediaPlayer::isSendingSound() const {
  return run_ && run_->sink;
}

media::MediaTime FileMediaPlayer::currentTime() const {
  return toPlayerTime(run_ ? runTime() : pausedTime_);
}

double FileMediaPlayer::runTime() const {
  return std::clamp(run_->timeline.timeAt(playedFrames()), 0.0, duration_);
}

std::int64_t FileMediaPlayer::playedFrames() const {
  Run& run = *run_;
  if (!run.sink) return run.monotonic.nsecsElapsed() * kSampleRate / 1'000'000'000;
  const qint64 freeBytes = run.sink->bytesFree();
  run.capacityBytes = std::max(run.capacityBytes, freeBytes);
  const std::int64_t buffered = (run.capacityBytes - freeBytes) / run.bytesPerFrame();
  run.played = std::clamp(run.writtenFrames - buffered, run.played, run.writtenFrames);
  return run.played;
}

void FileMediaPlayer::startPlayback() {
  beginRun(pausedTime_);
  queueJumpDelivery();
}

void FileMediaPlayer::stopPlayback() {
  if (run_) pausedTime_ = runTime();
  endRun();
  queueJumpDelivery();
}

void FileMediaPlayer::beginRun(double position) {
  run_ = std::make_unique<Run>(position, rate());
  Run& run = *run_;
  if (decoder_) {
    const QAudioDevice output = outputDevice_.isNull() ? QMediaDevices::defaultAudioOutput() : outputDevice_;
    if (output.isNull()) {
      qCWarning(lcPlayer) << "no audio output device; playing" << describe(path_) << "silently";
    } else {
      QAudioFormat format;
      format.setSampleRate(kSampleRate);
      format.setChannelCount(kChannels);
      format.setSampleFormat(QAudioFormat::Float);
      if (!output.isFormatSupported(format)) {
        format.setSampleFormat(QAudioFormat::Int16);
        run.int16Output = true;
      }
      run.sink = std::make_unique<QAudioSink>(output, format);
      run.device = run.sink->start();
      if (!run.device || run.sink->error() == QAudio::OpenError || run.sink->error() == QAudio::FatalError) {
        qCWarning(lcPlayer) << "cannot open the audio output" << output.description() << "; playing"
                            << describe(path_) << "silently";
        run.sink.reset();
        run.device = nullptr;
      }
    }
  }
  if (run.sink) {
    restartDecoding(position);
    feed();
  } else {
    run.monotonic.start();
  }
  pumpTimer_.start();
  restartObserverTimers();
}

void FileMediaPlayer::endRun() {
  pumpTimer_.stop();
  for (auto& entry : observerTimers_) entry.second->stop();
  run_.reset();
}

void FileMediaPlayer::restartDecoding(double position) {
  Run& run = *run_;
  run.clearPending();
  run.inputDone = false;
  run.endFrame.reset();
  run.stretcher.reset();
  if (const auto status = decoder_->seek(position); !status.ok()) {
    qCWarning(lcPlayer) << "cannot seek" << describe(path_) << "to" << position << ":"
                        << QString::fromStdString(status.error().message);
    run.inputDone = true;
    return;
  }
  if (rate() != 1.0f) {
    run.stretcher = TimeStretcher::create(kSampleRate, kChannels, rate());
    if (!run.stretcher) qCWarning(lcPlayer) << "cannot change the tempo to" << rate() << "; playing at 1";
  }
}

bool FileMediaPlayer::refill() {
  Run& run = *run_;
  while (run.pendingFrames() == 0 && !run.inputDone) {
    run.clearPending();
    media::AudioBuffer buffer;
    const auto result = decoder_->read(buffer);
    if (!result.ok()) {
      qCWarning(lcPlayer) << "cannot decode" << describe(path_) << ":"
                          << QString::fromStdString(result.error().message);
    }
    if (!result.ok() || !result.value()) {
      run.inputDone = true;
      if (run.stretcher) run.stretcher->finish(run.pending);
      break;
    }
    const std::size_t samples =
        std::min(buffer.float32.size(), static_cast<std::size_t>(buffer.frameCount) * kChannels);
    if (!run.stretcher) {
      buffer.float32.resize(samples);
      run.pending.swap(buffer.float32);
    } else if (!run.stretcher->push(buffer.float32.data(), static_cast<std::int64_t>(samples / kChannels),
                                    run.pending)) {
      qCWarning(lcPlayer) << "the tempo filter failed for" << describe(path_);
      run.inputDone = true;
    }
  }
  return run.pendingFrames() > 0;
}

void FileMediaPlayer::feed() {
  Run& run = *run_;
  const int bytesPerFrame = run.bytesPerFrame();
  const float gain = this->gain();
  // Bounded, so that a device that takes everything cannot hold the thread.
  for (int round = 0; round < 64; ++round) {
    const qint64 freeBytes = run.sink->bytesFree();
    run.capacityBytes = std::max(run.capacityBytes, freeBytes);
    const std::int64_t freeFrames = freeBytes / bytesPerFrame;
    if (freeFrames <= 0) break;

    const bool sound = refill();
    if (!sound && !run.endFrame) run.endFrame = run.writtenFrames;
    const std::int64_t frames = sound ? std::min<std::int64_t>(freeFrames, run.pendingFrames()) : freeFrames;
    const std::size_t samples = static_cast<std::size_t>(frames) * kChannels;
    run.scratch.assign(static_cast<std::size_t>(frames) * bytesPerFrame, 0);
    if (sound) {
      const std::span<const float> source(run.pending.data() + run.pendingOffset, samples);
      if (run.int16Output) {
        applyOutputGain(source, gain, {reinterpret_cast<std::int16_t*>(run.scratch.data()), samples});
      } else {
        applyOutputGain(source, gain, {reinterpret_cast<float*>(run.scratch.data()), samples});
      }
    }
    const qint64 accepted = run.device->write(run.scratch.data(), static_cast<qint64>(run.scratch.size()));
    if (accepted <= 0) break;
    const std::int64_t acceptedFrames = accepted / bytesPerFrame;
    run.writtenFrames += acceptedFrames;
    if (sound) run.pendingOffset += static_cast<std::size_t>(acceptedFrames) * kChannels;
    if (accepted < static_cast<qint64>(run.scratch.size())) break;
  }
}

void FileMediaPlayer::pump() {
  if (!run_) return;
  Run& run = *run_;
  if (run.sink) {
    const QAudio::Error error = run.sink->error();
    if (error == QAudio::IOError || error == QAudio::FatalError || error == QAudio::OpenError) {
      // Carry on silently from where the sound stopped.
      qCWarning(lcPlayer) << "the audio output failed; playing" << describe(path_) << "silently from here";
      const double position = runTime();
      run_.reset();
      run_ = std::make_unique<Run>(position, rate());
      run_->monotonic.start();
      return;
    }
    feed();
  }
  const std::int64_t played = playedFrames();
  run.timeline.forgetBefore(played);
  const bool ended =
      run.sink ? run.endFrame && played >= *run.endFrame : run.timeline.timeAt(played) >= duration_;
  if (ended) finishAtEnd();
}

void FileMediaPlayer::finishAtEnd() {
  pausedTime_ = duration_;
  endRun();
  markStoppedAtEnd();
  notifyAllObservers(currentTime());
  emit didPlayToEnd();
}

void FileMediaPlayer::rateChanged() {
  if (!run_) return;
  Run& run = *run_;
  if (run.sink) {
    const std::int64_t frame = run.writtenFrames;
    const double position = std::min(run.timeline.mappedTime(frame), duration_);
    run.timeline.append(frame, position, rate(), false);
    if (!run.endFrame) restartDecoding(position);
  } else {
    const std::int64_t played = playedFrames();
    run.timeline.append(played, run.timeline.mappedTime(played), rate(), false);
  }
  restartObserverTimers();
}

void FileMediaPlayer::seekPlayback(double target, double /*toleranceBefore*/, double /*toleranceAfter*/) {
  // Every seek lands exactly on the target: the decoder positions to the
  // sample, so the tolerances are always met.
  if (run_) {
    Run& run = *run_;
    if (run.sink) {
      run.timeline.append(run.writtenFrames, target, rate(), true);
      restartDecoding(target);
    } else {
      run.timeline.append(playedFrames(), target, rate(), true);
    }
    restartObserverTimers();
  } else {
    pausedTime_ = target;
  }
  queueJumpDelivery();
}

void FileMediaPlayer::queueJumpDelivery() {
  if (jumpDeliveryQueued_) return;
  jumpDeliveryQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        jumpDeliveryQueued_ = false;
        notifyAllObservers(currentTime());
      },
      Qt::QueuedConnection);
}

void FileMediaPlayer::observerAdded(std::uint64_t id) {
  auto* timer = new QTimer(this);
  timer->setTimerType(Qt::PreciseTimer);
  connect(timer, &QTimer::timeout, this, [this, id] { notifyObserver(id, currentTime()); });
  observerTimers_[id] = timer;
  if (run_) startObserverTimer(id);
}

void FileMediaPlayer::observerRemoved(std::uint64_t id) {
  // Deleted later: the removal may come from the timer's own callback.
  if (const auto it = observerTimers_.find(id); it != observerTimers_.end()) {
    it->second->stop();
    it->second->disconnect(this);
    it->second->deleteLater();
    observerTimers_.erase(it);
  }
}

void FileMediaPlayer::startObserverTimer(std::uint64_t id) {
  const auto observer = observers().find(id);
  const auto timer = observerTimers_.find(id);
  if (observer == observers().end() || timer == observerTimers_.end()) return;
  const double milliseconds = observer->second.intervalSeconds * 1000.0 / rate();
  timer->second->start(static_cast<int>(std::clamp(std::round(milliseconds), 1.0, double(INT_MAX))));
}

void FileMediaPlayer::restartObserverTimers() {
  for (const auto& entry : observerTimers_) startObserverTimer(entry.first);
}

}  // namespace korvane
