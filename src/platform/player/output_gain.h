#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// The last stage before the audio device: scales float samples by the
// player's gain (its volume with mute applied, up to
// MediaPlayer::kMaximumVolume) and clips them to full scale, so that a gain
// above 1 saturates the loud parts instead of wrapping around or handing the
// device values it may not take. A NaN sample (or an infinite one at gain 0)
// becomes silence. Writes min(source.size(), target.size()) samples.
void applyOutputGain(std::span<const float> source, float gain, std::span<float> target);
// The same for a device that takes signed 16-bit samples.
void applyOutputGain(std::span<const float> source, float gain, std::span<std::int16_t> target);

}  // namespace korvane
