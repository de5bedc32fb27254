#pragma once

#include <algorithm>

namespace korvane {

// The fade curve p·p·(3 − 2p) for a fraction p, clamped to 0…1 first.
constexpr double smoothstep(double p) {
  p = std::clamp(p, 0.0, 1.0);
  return p * p * (3.0 - 2.0 * p);
}

// `level` at time t for a span startTime <= t < endTime that fades in over
// its first fadeIn seconds and out over its last fadeOut seconds along
// smoothstep curves (both where they overlap). 0 outside the span and for a
// time that is not a number; a fade of 0 or less, or one that is not a
// number, is no fade.
constexpr double fadedLevel(double t, double startTime, double endTime, double fadeIn, double fadeOut,
                            double level = 1.0) {
  if (!(t >= startTime) || !(t < endTime)) return 0.0;
  if (fadeIn > 0.0 && t - startTime < fadeIn) level *= smoothstep((t - startTime) / fadeIn);
  if (fadeOut > 0.0 && endTime - t < fadeOut) level *= smoothstep((endTime - t) / fadeOut);
  return level;
}

}  // namespace korvane
