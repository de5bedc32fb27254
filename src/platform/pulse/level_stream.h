#pragma once

#include <memory>
#include <optional>
#include <string>

#include "capture/audio_level_monitor.h"
#include "platform/pulse/pulse_record_stream.h"

namespace korvane {

// The level of a PulseAudio input for the level meter: the server's peak detection, kRate
// peak values a second of the chosen source (or the default input), recorded from that
// source directly. Without any input it measures nothing.
class PulseLevelStream : public LevelStream {
 public:
  static constexpr int kRate = 30;

  // Throws std::runtime_error when there is no server or the stream cannot be made.
  PulseLevelStream(const std::optional<std::string>& deviceID, std::shared_ptr<AudioSink> sink,
                   std::string server = {});
  std::optional<std::string> deviceID() const override;
  bool ended() const override { return stream_.ended(); }

  // A factory for AudioLevelMonitor.
  static LevelStreamFactory factory(std::string server = {});

 private:
  std::shared_ptr<AudioSink> sink_;
  PulseRecordStream stream_;
};

}  // namespace korvane
