#pragma once

#include <atomic>
#include <cstdint>

#include "capture/capture_sinks.h"

namespace korvane {

// The level of one audio channel for a level meter: the peak of what arrived since the meter
// was last read. Blocks come on the source's thread, the meter is read on any other; neither
// waits for the other.
class AudioLevelMeter : public AudioSink {
 public:
  // The level the meter shows for silence, in dBFS: far below anything a meter draws, and
  // finite, so it can be drawn and compared.
  static constexpr double kSilenceDecibels = -120.0;

  void writeAudioSample(const CapturedAudio& audio) override;

  // The highest absolute sample value (1 is full scale) since the last call, which starts a
  // new span. A sample that is not a number does not count; clipped samples read above 1.
  float takePeak();
  // The same in dBFS (20·log10 of the peak), no lower than kSilenceDecibels.
  double takePeakDecibels();
  // Blocks taken so far.
  std::int64_t blockCount() const { return blocks_; }

  static double decibels(float peak);

 private:
  std::atomic<float> peak_{0.0f};
  std::atomic<std::int64_t> blocks_{0};
};

}  // namespace korvane
