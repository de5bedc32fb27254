#include "capture/audio_level_monitor.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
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
  std::shared_ptr<AudioLevelMeter> meter = std::make_shared<AudioLevelMeter>();
};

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
    if (!s.stream || s.requested != deviceID) {
      // Another input: the stream is made anew for it (the old one goes first, so that the
      // peak collected from here on is the new input's).
      s.stream.reset();
      s.requested = deviceID;
      try {
        s.stream = factory_(deviceID, s.meter);
      } catch (const std::exception& e) {
        qCWarning(lcLevelMonitor).noquote() << "AudioLevelMonitor: failed to start:" << e.what();
      }
      s.meter->takePeak();
    }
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
  }
}

std::optional<std::string> AudioLevelMonitor::meteredDeviceID() {
  SharedLevel& s = shared();
  std::lock_guard lock(s.mutex);
  return s.stream ? s.stream->deviceID() : std::nullopt;
}

void AudioLevelMonitor::poll() {
  const float peak = shared().meter->takePeak();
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
