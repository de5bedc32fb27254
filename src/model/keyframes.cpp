#include "model/keyframes.h"

namespace korvane {

double easedFraction(EasingType easing, double p) {
  switch (easing) {
    case EasingType::linear:
      return p;
    case EasingType::easeIn:
      return p * p;
    case EasingType::easeOut:
      return 1.0 - (1.0 - p) * (1.0 - p);
    case EasingType::easeInOut:
      if (p < 0.5) return 2.0 * p * p;
      return 1.0 - (2.0 - 2.0 * p) * (2.0 - 2.0 * p) / 2.0;
  }
  return p;
}

}  // namespace korvane
