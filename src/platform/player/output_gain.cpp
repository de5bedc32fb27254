#include "platform/player/output_gain.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

float clipped(float sample, float gain) {
  const float value = sample * gain;
  if (std::isnan(value)) return 0.0f;
  return std::clamp(value, -1.0f, 1.0f);
}

}  // namespace

void applyOutputGain(std::span<const float> source, float gain, std::span<float> target) {
  const std::size_t count = std::min(source.size(), target.size());
  for (std::size_t i = 0; i < count; ++i) target[i] = clipped(source[i], gain);
}

void applyOutputGain(std::span<const float> source, float gain, std::span<std::int16_t> target) {
  const std::size_t count = std::min(source.size(), target.size());
  for (std::size_t i = 0; i < count; ++i) {
    target[i] = static_cast<std::int16_t>(std::lround(clipped(source[i], gain) * 32767.0f));
  }
}

}  // namespace korvane
