#pragma once

// A voice sample recorded from a PulseAudio input, as the speech engine likes its references:
// one channel at 24 kHz, at most a minute, written as a 32-bit float WAV file.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/narration/narration_services.h"

namespace korvane {
class PulseRecordStream;
}

namespace korvane::ui {

class PulseVoiceSampleRecorder final : public VoiceSampleRecorder {
 public:
  static constexpr int kSampleRate = 24000;
  static constexpr double kMaxSeconds = 60.0;

  // `server`: the PulseAudio server (empty: the default one).
  explicit PulseVoiceSampleRecorder(std::string server = {});
  ~PulseVoiceSampleRecorder() override;

  std::vector<AudioDeviceInfo> microphones() override;
  std::optional<std::string> defaultMicrophone() override;
  // Throws std::runtime_error without a server or an input.
  void start(const std::optional<std::string>& id) override;
  double seconds() const override;
  void stop() override;
  void write(const std::filesystem::path& file) override;

 private:
  std::string server_;
  std::unique_ptr<PulseRecordStream> stream_;
  mutable std::mutex mutex_;
  std::vector<float> samples_;  // under mutex_
};

}  // namespace korvane::ui
