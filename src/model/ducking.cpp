#include "model/ducking.h"

#include <algorithm>
#include <cmath>

namespace korvane::AutoDuckEngine {

std::size_t curveLength(std::int64_t durationValue, std::int64_t timescale) {
  if (durationValue <= 0 || timescale <= 0) return 0;
  // Whole-number arithmetic, so that exactly 1.0 s gives 100 values and not 101.
  const __int128 scaled = static_cast<__int128>(durationValue) * kFramesPerSecond;
  const __int128 length = (scaled + timescale - 1) / timescale;
  if (length < 1) return 1;
  if (length > static_cast<__int128>(kMaxCurveLength)) return kMaxCurveLength;
  return static_cast<std::size_t>(length);
}

LoudnessCurveBuilder::LoudnessCurveBuilder(std::size_t length) : length_(length) {}

void LoudnessCurveBuilder::add(std::span<const float> samples) {
  for (const float sample : samples) {
    sum_ += static_cast<double>(sample) * sample;
    if (++count_ == kSamplesPerFrame) {
      if (curve_.size() < length_) curve_.push_back(static_cast<float>(std::sqrt(sum_ / kSamplesPerFrame)));
      sum_ = 0;
      count_ = 0;
    }
  }
}

std::vector<float> LoudnessCurveBuilder::finish() {
  if (count_ > 0 && curve_.size() < length_) curve_.push_back(static_cast<float>(std::sqrt(sum_ / count_)));
  sum_ = 0;
  count_ = 0;
  curve_.resize(length_, 0.0f);
  return std::move(curve_);
}

std::vector<float> LoudnessCurveBuilder::finishWithoutFilling() {
  length_ = std::min(length_, curve_.size() + (count_ > 0 ? 1 : 0));
  return finish();
}

std::vector<float> envelope(std::span<const float> parentRMS, const AutoDuck& duck) {
  std::vector<float> result;
  if (parentRMS.empty()) return result;
  result.reserve(parentRMS.size());
  // At least one frame per time constant (also for 0 or a value that is not a number).
  const auto frames = [](double seconds) {
    const double count = seconds * kFramesPerSecond;
    return count >= 1.0 ? count : 1.0;
  };
  const float attack = static_cast<float>(1.0 - std::exp(-1.0 / frames(duck.attack)));
  const float release = static_cast<float>(1.0 - std::exp(-1.0 / frames(duck.release)));
  const float threshold = static_cast<float>(duck.threshold);
  const float depth = static_cast<float>(1.0 - duck.duckAmount);
  float state = 0.0f;
  for (const float rms : parentRMS) {
    const float gate = rms > threshold ? 1.0f : 0.0f;
    const float coefficient = gate > state ? attack : release;
    state = state + (gate - state) * coefficient;
    result.push_back(1.0f - depth * state);
  }
  return result;
}

double multiplier(std::span<const float> envelope, double seconds) {
  if (envelope.empty() || !(seconds >= 0)) return 1.0;
  const double position = seconds * kFramesPerSecond;
  const std::size_t last = envelope.size() - 1;
  if (position >= static_cast<double>(last)) return envelope[last];
  const auto index = static_cast<std::size_t>(position);
  const float fraction = static_cast<float>(position - static_cast<double>(index));
  return envelope[index] + (envelope[index + 1] - envelope[index]) * fraction;
}

}  // namespace korvane::AutoDuckEngine
