#include "model/regions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/smoothstep.h"

namespace korvane {

namespace {

std::string format(const char* pattern, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

std::string formatWithPrecision(double value, int decimals) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// `value` printed in fixed notation with between one and three decimals: the
// fewest that read back as exactly `value`, or three (trailing zeros dropped
// down to one) when none does.
std::string shortDecimal(double value) {
  for (int decimals = 1; decimals <= 3; ++decimals) {
    std::string text = formatWithPrecision(value, decimals);
    if (std::strtod(text.c_str(), nullptr) == value) return text;
  }
  std::string text = formatWithPrecision(value, 3);
  const std::size_t point = text.find('.');
  if (point != std::string::npos) {
    std::size_t end = text.find_last_not_of('0');
    if (end == point) ++end;  // keep one decimal
    text.erase(end + 1);
  }
  return text;
}

}  // namespace

bool ZoomRegionModel::canZoom() const {
  // 10 − 9.9 is a hair below 0.1 in binary: spans are compared with room
  // for rounding.
  constexpr double kRounding = 1e-9;
  const double shortest = 2 * (instantTransition ? kInstantRamp : kShortestTransition);
  return std::isfinite(startTime) && std::isfinite(endTime) && endTime - startTime >= shortest - kRounding;
}

std::string SpeedRegionModel::label() const {
  if (std::isfinite(speed) && std::trunc(speed) == speed) {
    // "%.0f" prints any whole double exactly, however large; adding 0.0 turns
    // -0 into 0.
    return format("%.0fx", speed + 0.0);
  }
  // The older "%.1fx" form lost a digit of the offered 0.25 and 0.75 ("0.2x",
  // "0.8x"); show the extra decimals the value needs.
  return shortDecimal(speed) + "x";
}

double SpeedRegionModel::playedSpeed(double speed) {
  if (!(speed > 0.0)) return 1.0;
  return std::min(std::max(speed, kMinimumSpeed), kMaximumSpeed);
}

std::string CameraPositionModel::label() const {
  if (opacity == 0.0) return "Hidden";
  if (opacity >= 1.0) return "Cam";
  // 0.29 * 100 is 28.999999999999996 in binary; a percentage that close to a
  // whole one is the whole one the user set, before the rest is cut off.
  double percent = opacity * 100.0;
  if (std::fabs(percent - std::round(percent)) < 1e-9) percent = std::round(percent);
  return format("%.0f%%", std::trunc(percent) + 0.0);
}

std::string AudioGainRegionModel::label() const {
  if (gain == 0.0) return "Mute";
  const double decibels = gain <= 0.0 ? -60.0 : 20.0 * std::log10(gain);
  if (std::fabs(decibels) < 0.1) return "0 dB";
  return format("%+.1f dB", decibels);
}

double BGMusicRegionModel::effectiveVolume(double t) const {
  return fadedLevel(t, startTime, endTime, fadeInDuration, fadeOutDuration, volume);
}

}  // namespace korvane
