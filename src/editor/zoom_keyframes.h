#pragma once

#include <vector>

#include "model/keyframes.h"
#include "model/regions.h"

namespace korvane {

// Replaces every keyframe of `track` with the zoom animation of `regions`:
// the rest transform at time 0, and for each region (in start order) an eased
// move from the zoom in force just before it to its target, a hold, and a
// move to the zoom in force just after it. A region into which a later region
// hands over (the later one starts inside it and ends after it) gets no
// keyframes for its end. Instant regions cut within 0.02 s, linearly.
// Every keyframe of a region lies within its span (an instant cut's ramp
// 0.02 s before it aside): regions that cannot zoom (ZoomRegionModel::canZoom:
// empty, reversed, too short for two transitions or ramps, or not finite) get none, and
// when a transition raised to its 0.05 s floor leaves the two longer than the
// region, the other transition gives way. The track is at rest wherever no
// usable region is.
void buildZoomKeyframes(const std::vector<ZoomRegionModel>& regions,
                        KeyframeTrack<AnimatableTransform>& track);

}  // namespace korvane
