#include "capture/audio_level_monitor.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "capture/audio_level_meter.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcLevelMonitor, "korvane.capture.levels")

namespace {

// The stream every monitor shares, and the peak it collects.
struct SharedLevel {
  std::mutex mutex;
  std::unique_ptr<LevelStream> stream;
  std::optional<std::string> requested;  // the input the stream was opened for
  bool opened = false;                   // a stream was asked for since the last shutdown()
  std::chrono::steady_clock::time_point lastAttempt;
  bool failureLogged = false;
  std::shared_ptr<AudioLevelMeter> meter = std::make_shared<AudioLevelMeter>();
};

// With the lock held: opens the stream for `deviceID` (the old one goes first, so that the
// peak collected from here on is the new stream's). Of the attempts to reconnect, only the
// first failure is logged.
void openStream(SharedLevel& s, const LevelStreamFactory& factory, const std::optional<std::string>& deviceID,
                bool reconnecting = false) {
  s.stream.reset();
  s.requested = deviceID;
  s.opened = true;
  s.lastAttempt = std::chrono::steady_clock::now();
  try {
    s.stream = factory(deviceID, s.meter);
    s.failureLogged = false;
  } catch (const std::exception& e) {
    if (!reconnecting || !s.failureLogged)
      qCWarning(lcLevelMonitor).noquote() << "AudioLevelMonitor: failed to start:" << e.what();
    s.failureLogged = true;
  }
  s.meter->takePeak();
}

SharedLevel& shared() {
  static SharedLevel* level = new SharedLevel;  // never released, like the process's other singletons
  return *level;
}

}  // namespace

AudioLevelMonitor::AudioLevelMonitor(LevelStreamFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)) {
  firstPoll_.setSingleShot(true);
  firstPoll_.setInterval(kFirstPollMs);
  poll_.setInterval(kPollMs);
  connect(&firstPoll_, &QTimer::timeout, this, [this] { poll_.start(); });
  connect(&poll_, &QTimer::timeout, this, &AudioLevelMonitor::poll);
}

AudioLevelMonitor::~AudioLevelMonitor() = default;

void AudioLevelMonitor::start(const std::optional<std::string>& deviceID) {
  if (isMonitoring_ && currentDeviceID_ == deviceID) return;
  firstPoll_.stop();
  poll_.stop();
  currentDeviceID_ = deviceID;
  {
    SharedLevel& s = shared();
    std::lock_guard lock(s.mutex);
    // Another input (or none running): the stream is made anew for it.
    if (!s.stream || s.stream->ended() || s.requested != deviceID) openStream(s, factory_, deviceID);
  }
  firstPoll_.start();
  setMonitoring(true);
}

void AudioLevelMonitor::stop() {
  firstPoll_.stop();
  poll_.stop();
  setMonitoring(false);
  setLevel(0.0f);
  shared().meter->takePeak();
}

void AudioLevelMonitor::shutdown() {
  SharedLevel& s = shared();
  std::unique_ptr<LevelStream> old;
  {
    std::lock_guard lock(s.mutex);
    old = std::move(s.stream);
    s.requested.reset();
    s.opened = false;
  }
}

std::optional<std::string> AudioLevelMonitor::meteredDeviceID() {
  SharedLevel& s = shared();
  std::lock_guard lock(s.mutex);
  return s.stream ? s.stream->deviceID() : std::nullopt;
}

void AudioLevelMonitor::poll() {
  SharedLevel& s = shared();
  {
    std::lock_guard lock(s.mutex);
    const bool gone = !s.stream || s.stream->ended();
    if (gone && s.opened &&
        std::chrono::steady_clock::now() - s.lastAttempt >= std::chrono::milliseconds(kReconnectMs)) {
      if (s.stream)
        qCInfo(lcLevelMonitor).noquote() << "AudioLevelMonitor: the input's stream ended; reconnecting";
      openStream(s, factory_, s.requested, true);
    }
  }
  const float peak = s.meter->takePeak();
  setLevel(std::clamp(peak > level_ ? peak : level_ * kDecay, 0.0f, 1.0f));
}

void AudioLevelMonitor::setLevel(float level) {
  if (level == level_) return;
  level_ = level;
  emit levelChanged(level_);
}

void AudioLevelMonitor::setMonitoring(bool monitoring) {
  if (monitoring == isMonitoring_) return;
  isMonitoring_ = monitoring;
  emit isMonitoringChanged(monitoring);
}

}  // namespace korvane
