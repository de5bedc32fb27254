#include "editor/zoom_keyframes.h"

#include <algorithm>
#include <iterator>

namespace korvane {

namespace {

constexpr double kMinTransition = ZoomRegionModel::kShortestTransition;
constexpr double kInstantRamp = ZoomRegionModel::kInstantRamp;
constexpr double kEdgeProbe = 0.001;
constexpr double kInnerStartGap = 0.01;

AnimatableTransform target(const ZoomRegionModel& r) {
  return {r.focusX, r.focusY, r.zoomScale};
}

// The target of the latest-starting region (other than `excluded`) in force at
// t; the first of several with that start. The rest transform when none is.
AnimatableTransform activeValue(const std::vector<ZoomRegionModel>& sorted, double t, const Uuid& excluded) {
  const ZoomRegionModel* best = nullptr;
  for (const ZoomRegionModel& r : sorted) {
    if (r.id == excluded || !(r.startTime <= t && t < r.endTime)) continue;
    if (!best || r.startTime > best->startTime) best = &r;
  }
  return best ? target(*best) : AnimatableTransform::rest();
}

// The first other region that starts strictly inside `r`.
const ZoomRegionModel* firstStartingInside(const std::vector<ZoomRegionModel>& sorted,
                                           const ZoomRegionModel& r) {
  for (const ZoomRegionModel& o : sorted) {
    if (o.id != r.id && r.startTime < o.startTime && o.startTime < r.endTime) return &o;
  }
  return nullptr;
}

bool isHandedOver(const std::vector<ZoomRegionModel>& sorted, const ZoomRegionModel& r) {
  return std::any_of(sorted.begin(), sorted.end(), [&](const ZoomRegionModel& o) {
    return o.id != r.id && r.startTime < o.startTime && o.startTime < r.endTime && o.endTime > r.endTime;
  });
}

}  // namespace

void buildZoomKeyframes(const std::vector<ZoomRegionModel>& regions,
                        KeyframeTrack<AnimatableTransform>& track) {
  track.setKeyframes({});
  track.setKeyframe(0.0, AnimatableTransform::rest(), EasingType::easeInOut);

  // A region too short to hold its transitions would set keyframes outside
  // its own span (an empty or reversed one before its start, with its target
  // held to the end of the video): only regions that can zoom take part.
  std::vector<ZoomRegionModel> sorted;
  std::copy_if(regions.begin(), regions.end(), std::back_inserter(sorted),
               [](const ZoomRegionModel& r) { return r.canZoom(); });
  std::stable_sort(sorted.begin(), sorted.end(), [](const ZoomRegionModel& a, const ZoomRegionModel& b) {
    return a.startTime < b.startTime;
  });

  for (const ZoomRegionModel& r : sorted) {
    const double s = r.startTime;
    const double e = r.endTime;
    const AnimatableTransform t = target(r);

    const double d = std::max(e - s, 0.001);
    double tin = r.transitionIn;
    double tout = r.transitionOut;
    if (d < tin + tout) {
      const double factor = d / (tin + tout);
      tin *= factor;
      tout *= factor;
    }
    tin = std::max(tin, kMinTransition);
    tout = std::max(tout, kMinTransition);
    // Raising one transition to the floor may leave the two longer than the
    // region; the other gives way, so that the target keyframes stay inside
    // the span and never replace the keyframes at its edges.
    if (tin + tout > d) {
      if (tin > tout) {
        tin = d - tout;
      } else {
        tout = d - tin;
      }
    }

    double effectiveIn = tin;
    if (const ZoomRegionModel* inner = firstStartingInside(sorted, r)) {
      const double gap = inner->startTime - s - kInnerStartGap;
      effectiveIn = gap >= kMinTransition ? std::min(gap, tin) : std::min(kMinTransition, tin);
    }

    const bool handedOver = isHandedOver(sorted, r);
    const AnimatableTransform before = activeValue(sorted, s - kEdgeProbe, r.id);
    const AnimatableTransform after = activeValue(sorted, e + kEdgeProbe, r.id);

    if (r.instantTransition) {
      track.setKeyframe(std::max(s - kInstantRamp, 0.0), before, EasingType::linear);
      track.setKeyframe(s, t, EasingType::linear);
      if (!handedOver) {
        track.setKeyframe(std::max(s + kEdgeProbe, e - kInstantRamp), t, EasingType::linear);
        track.setKeyframe(e, after, EasingType::linear);
      }
    } else {
      track.setKeyframe(s, before, EasingType::easeInOut);
      track.setKeyframe(s + effectiveIn, t, EasingType::easeInOut);
      if (!handedOver) {
        track.setKeyframe(e - tout, t, EasingType::easeInOut);
        track.setKeyframe(e, after, EasingType::easeInOut);
      }
    }
  }
}

}  // namespace korvane
