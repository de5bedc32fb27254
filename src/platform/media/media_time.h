#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

namespace korvane::media {

// A point or span of media time as value / timescale seconds, kept exact
// (presentation times of frames and samples are compared exactly).
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 600;

  // Seconds rounded to the nearest tick of the timescale.
  static MediaTime fromSeconds(double seconds, std::int32_t timescale = 600) {
    return {static_cast<std::int64_t>(std::llround(seconds * timescale)), timescale};
  }
  double seconds() const { return static_cast<double>(value) / timescale; }

  // The same time in another timescale, rounded to the nearest tick.
  MediaTime convertedTo(std::int32_t newTimescale) const;

  friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
  friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    // Cross-multiplied in 128 bits so that no comparison overflows.
    const __int128 left = static_cast<__int128>(a.value) * b.timescale;
    const __int128 right = static_cast<__int128>(b.value) * a.timescale;
    return left <=> right;
  }
};

inline MediaTime MediaTime::convertedTo(std::int32_t newTimescale) const {
  const __int128 scaled = static_cast<__int128>(value) * newTimescale;
  const __int128 half = timescale / 2;
  const __int128 rounded = scaled >= 0 ? (scaled + half) / timescale : -((-scaled + half) / timescale);
  return {static_cast<std::int64_t>(rounded), newTimescale};
}

}  // namespace korvane::media
