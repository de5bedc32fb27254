#pragma once

#include <algorithm>

namespace korvane {

// The fade curve p·p·(3 − 2p) for a fraction p, clamped to 0…1 first.
constexpr double smoothstep(double p) {
  p = std::clamp(p, 0.0, 1.0);
  return p * p * (3.0 - 2.0 * p);
}

}  // namespace korvane
