#pragma once

// The end of a synthesis: the waveform brought to a loudness with a gain limit and a soft clip,
// and written as a mono 32-bit float WAV file.

#include <filesystem>
#include <span>
#include <vector>

namespace korvane::tts {

inline constexpr float kNarrationLoudness = -27.0f;

// Scales the samples so that their root mean square is `targetLUFS` dB of full scale (an
// unweighted level, despite the name), with a gain of at most 16, and soft-clips every sample
// beyond ±1 into 0.95…1. An empty or silent (RMS ≤ 1e−6) list comes back unchanged. All in
// 32-bit floats.
std::vector<float> normalizeLoudness(std::vector<float> samples, float targetLUFS);

// Writes the samples as a mono WAV file of 32-bit IEEE floats at `sampleRate` (rounded to whole
// hertz). The file is written under a temporary name beside `file` and renamed over it when
// complete, so a failure leaves an existing file as it was. An empty list fails with
// inferenceFailed("no speech was generated"); other failures throw std::runtime_error.
void writeWav(std::span<const float> samples, double sampleRate, const std::filesystem::path& file);

}  // namespace korvane::tts
