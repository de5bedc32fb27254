#include "capture/audio_level_meter.h"

#include <algorithm>
#include <cmath>

namespace korvane {

void AudioLevelMeter::writeAudioSample(const CapturedAudio& audio) {
  float peak = 0.0f;
  for (const float sample : audio.interleaved)
    if (std::isfinite(sample)) peak = std::max(peak, std::fabs(sample));
  float held = peak_.load(std::memory_order_relaxed);
  while (peak > held && !peak_.compare_exchange_weak(held, peak, std::memory_order_relaxed)) {
  }
  blocks_.fetch_add(1, std::memory_order_relaxed);
}

float AudioLevelMeter::takePeak() {
  return peak_.exchange(0.0f, std::memory_order_relaxed);
}

double AudioLevelMeter::takePeakDecibels() {
  return decibels(takePeak());
}

double AudioLevelMeter::decibels(float peak) {
  if (!(peak > 0.0f)) return kSilenceDecibels;
  return std::max(kSilenceDecibels, 20.0 * std::log10(static_cast<double>(peak)));
}

}  // namespace korvane
