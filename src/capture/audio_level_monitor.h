#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_sinks.h"

namespace korvane {

class AudioLevelMeter;

// A running stream of one input's level: it hands blocks of peak values to the sink it was
// made with, from its own thread, until it is dropped.
class LevelStream {
 public:
  virtual ~LevelStream() = default;
  // The input it measures (the source's id), once known.
  virtual std::optional<std::string> deviceID() const = 0;
  // The stream ended by itself (the input or the sound server went away): nothing more comes.
  virtual bool ended() const { return false; }
};

// Opens the level stream of an input (none: the default input). Throws std::exception when
// it cannot.
using LevelStreamFactory = std::function<std::unique_ptr<LevelStream>(
    const std::optional<std::string>& deviceID, std::shared_ptr<AudioSink> sink)>;

// The live level of the chosen microphone for the recording panel's meter: a linear peak
// within 0…1 that jumps up at once and falls by kDecay per poll while the input is quieter.
// Polls come kPollMs apart, the first kFirstPollMs + kPollMs after a (re)start.
//
// All monitors share one level stream and one peak, which live until shutdown(). A start
// for another input than the stream's rebuilds the stream for that input, so the meter
// shows the device chosen. While a monitor runs, a stream that ended by itself (the sound
// server restarted, the input was unplugged) or could not be opened is opened again at most
// every kReconnectMs, so the meter comes back with the server. Main thread only.
class AudioLevelMonitor : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFirstPollMs = 300;
  static constexpr int kPollMs = 66;
  static constexpr float kDecay = 0.7f;
  static constexpr int kReconnectMs = 1000;

  explicit AudioLevelMonitor(LevelStreamFactory factory, QObject* parent = nullptr);
  ~AudioLevelMonitor() override;

  float level() const { return level_; }
  bool isMonitoring() const { return isMonitoring_; }
  const std::optional<std::string>& currentDeviceID() const { return currentDeviceID_; }

  // Starts or re-targets the meter; the same input while monitoring changes nothing.
  void start(const std::optional<std::string>& deviceID);
  // Stops this monitor's meter (level 0); the shared stream keeps running.
  void stop();
  // Drops the shared stream; at the application's end.
  static void shutdown();
  // The input the shared stream measures, while one runs.
  static std::optional<std::string> meteredDeviceID();

  // One poll: takes the peak collected since the last one into `level`, after opening the
  // shared stream again when it is gone (see above). The timer calls it.
  void poll();

 signals:
  void levelChanged(float level);
  void isMonitoringChanged(bool monitoring);

 private:
  void setLevel(float level);
  void setMonitoring(bool monitoring);

  LevelStreamFactory factory_;
  float level_ = 0.0f;
  bool isMonitoring_ = false;
  std::optional<std::string> currentDeviceID_;
  QTimer firstPoll_;
  QTimer poll_;
};

}  // namespace korvane
