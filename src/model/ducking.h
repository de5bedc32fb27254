#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/auto_duck.h"

// Automatic ducking: a loudness curve of the parent track (one RMS value per
// 10 ms), the gain envelope it gives the ducked track, and the gain at a time.
// Reading the parent's file lives with the media code (src/analysis).
namespace korvane::AutoDuckEngine {

inline constexpr int kFramesPerSecond = 100;  // loudness values per second
inline constexpr int kSampleRate = 48000;     // the analysis decodes to mono float at this rate
inline constexpr int kSamplesPerFrame = 480;  // kSampleRate / kFramesPerSecond

// The longest curve a header's claim can ask for: a day.
inline constexpr std::size_t kMaxCurveLength = std::size_t{24} * 3600 * kFramesPerSecond;

// Number of curve values for a file of duration value / timescale seconds:
// ⌈duration × 100⌉, at least 1, at most kMaxCurveLength; 0 when the duration
// is not positive.
std::size_t curveLength(std::int64_t durationValue, std::int64_t timescale);

// Builds a loudness curve of a fixed length from the parent's samples (mono,
// 48 kHz, full scale ±1) fed in order in blocks of any size. Each full run of
// 480 samples gives one RMS value; a short last run is averaged over its own
// length; samples past the curve's length are dropped; values never reached
// stay 0. The curve grows with the samples; only finish() fills the rest of
// its length.
class LoudnessCurveBuilder {
 public:
  explicit LoudnessCurveBuilder(std::size_t length);
  void add(std::span<const float> samples);
  std::vector<float> finish();
  // The same without the values never reached: the curve ends with the samples.
  std::vector<float> finishWithoutFilling();

 private:
  std::size_t length_;
  std::vector<float> curve_;
  double sum_ = 0;
  int count_ = 0;
};

// The gain envelope (duckAmount…1 per 10 ms) for a track ducked under the
// parent whose loudness curve is given; as long as the curve.
std::vector<float> envelope(std::span<const float> parentRMS, const AutoDuck& duck);

// The gain factor at `seconds`, linearly interpolated between the 10 ms
// values and holding the last one past the end; 1.0 for an empty envelope
// (no envelope), a negative time or a time that is not a number.
double multiplier(std::span<const float> envelope, double seconds);

}  // namespace korvane::AutoDuckEngine
