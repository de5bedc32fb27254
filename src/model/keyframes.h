#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/enum_names.h"
#include "model/uuid.h"

namespace korvane {

// Blend of two plain doubles: a + (b − a) · f.
constexpr double interpolate(double a, double b, double f) {
  return a + (b - a) * f;
}

// A keyframe value: a free function interpolate(a, b, f) blends two values by
// the fraction f (found by ordinary or argument-dependent lookup).
template <typename V>
concept Interpolatable = std::copyable<V> && requires(const V& a, const V& b, double f) {
  { interpolate(a, b, f) } -> std::convertible_to<V>;
};

// The zoom of the screen recording: focus point as fractions of its width and
// height (from the top-left corner) and a magnification (1 = no zoom).
struct AnimatableTransform {
  double x = 0.5;
  double y = 0.5;
  double scale = 1.0;

  // The transform in force wherever no zoom applies.
  static constexpr AnimatableTransform rest() { return {0.5, 0.5, 1.0}; }

  friend constexpr AnimatableTransform interpolate(const AnimatableTransform& a, const AnimatableTransform& b,
                                                   double f) {
    return {interpolate(a.x, b.x, f), interpolate(a.y, b.y, f), interpolate(a.scale, b.scale, f)};
  }

  friend bool operator==(const AnimatableTransform&, const AnimatableTransform&) = default;
};

// How a keyframe's segment (from the previous keyframe to it) is eased.
enum class EasingType { linear, easeIn, easeOut, easeInOut };

// "Linear", "Ease In", "Ease Out", "Ease In/Out".
inline constexpr auto kEasingTypeNames = enumNames<EasingType>({
    {EasingType::linear, "Linear"},
    {EasingType::easeIn, "Ease In"},
    {EasingType::easeOut, "Ease Out"},
    {EasingType::easeInOut, "Ease In/Out"},
});
inline constexpr auto kAllEasingTypes = kEasingTypeNames.values();

inline std::string_view rawValue(EasingType easing) {
  return kEasingTypeNames.rawValue(easing);
}
inline std::optional<EasingType> easingTypeFromRawValue(std::string_view raw) {
  return kEasingTypeNames.fromRawValue(raw);
}

// The eased fraction of p (0…1) for the given curve.
double easedFraction(EasingType easing, double p);

template <typename V>
struct Keyframe {
  Uuid id = Uuid::generate();
  double time = 0.0;  // seconds on the recording's timeline
  V value{};
  EasingType easing = EasingType::linear;  // shapes the segment that ends here

  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

namespace detail {

// Ascending time with NaN times after every number, so that sorting stays a
// strict weak order whatever the keyframes hold.
template <typename V>
bool keyframeTimeBefore(const Keyframe<V>& a, const Keyframe<V>& b) {
  if (std::isnan(a.time)) return false;
  return std::isnan(b.time) || a.time < b.time;
}

}  // namespace detail

// A time-ordered list of keyframes that can be asked for its value at any time.
// Every change of the list bumps version() and calls the change callback, so a
// wrapper can tell views to redraw.
template <Interpolatable V>
class KeyframeTrack {
 public:
  using KeyframeList = std::vector<Keyframe<V>>;

  KeyframeTrack() = default;
  // A copy takes the keyframes but not the change callback, which belongs to
  // the owner of the original; assigning replaces the keyframes as a change.
  KeyframeTrack(const KeyframeTrack& other) : keyframes_(other.keyframes_), version_(other.version_) {}
  KeyframeTrack& operator=(const KeyframeTrack& other) {
    if (this != &other) setKeyframes(other.keyframes_);
    return *this;
  }

  const KeyframeList& keyframes() const { return keyframes_; }

  // Stores the list in the order given; evaluation sorts a copy by time.
  // Storing a list equal to the current one is not a change.
  void setKeyframes(KeyframeList keyframes) {
    if constexpr (std::equality_comparable<V>) {
      if (keyframes == keyframes_) return;
    }
    keyframes_ = std::move(keyframes);
    changed();
  }

  // Puts a keyframe at time t, replacing every keyframe less than 0.01 s away,
  // and keeps the list ordered by time (equal times keep their order).
  void setKeyframe(double t, V value, EasingType easing) {
    std::erase_if(keyframes_, [t](const Keyframe<V>& k) { return std::fabs(k.time - t) < kReplaceDistance; });
    keyframes_.push_back(Keyframe<V>{Uuid::generate(), t, std::move(value), easing});
    std::stable_sort(keyframes_.begin(), keyframes_.end(), detail::keyframeTimeBefore<V>);
    changed();
  }

  // The value at time t; nothing only when the track has no keyframes.
  std::optional<V> value(double t) const {
    if (keyframes_.empty()) return std::nullopt;
    if (std::is_sorted(keyframes_.begin(), keyframes_.end(), detail::keyframeTimeBefore<V>)) {
      return valueInSorted(keyframes_, t);
    }
    KeyframeList sorted = keyframes_;
    std::stable_sort(sorted.begin(), sorted.end(), detail::keyframeTimeBefore<V>);
    return valueInSorted(sorted, t);
  }

  // Counts the changes of the keyframe list.
  std::uint64_t version() const { return version_; }

  // Called after every change of the keyframe list.
  void setChangeCallback(std::function<void()> callback) { onChange_ = std::move(callback); }

  static constexpr double kReplaceDistance = 0.01;

 private:
  static V valueInSorted(const KeyframeList& sorted, double t) {
    if (t <= sorted.front().time) return sorted.front().value;
    if (t >= sorted.back().time) return sorted.back().value;
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
      const Keyframe<V>& k0 = sorted[i];
      const Keyframe<V>& k1 = sorted[i + 1];
      if (!(k0.time <= t && t <= k1.time)) continue;
      const double d = k1.time - k0.time;
      if (d <= 0.0) return k0.value;
      const double e = easedFraction(k1.easing, (t - k0.time) / d);
      return interpolate(k0.value, k1.value, e);
    }
    // Only a time that is not a number falls between no pair.
    return sorted.back().value;
  }

  void changed() {
    ++version_;
    if (onChange_) onChange_();
  }

  KeyframeList keyframes_;
  std::uint64_t version_ = 0;
  std::function<void()> onChange_;
};

}  // namespace korvane
