#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "editor/zoom_keyframes.h"
#include "editor_fixture.h"

namespace korvane {
namespace {

using test::openEditor;
using test::TempDir;

struct Expected {
  double time;
  AnimatableTransform value;
  EasingType easing;
};

constexpr AnimatableTransform kRest = AnimatableTransform::rest();
constexpr EasingType kSmooth = EasingType::easeInOut;
constexpr EasingType kLinear = EasingType::linear;

ZoomRegionModel region(double start, double end, double scale = 2, double fx = 0.3, double fy = 0.4,
                       bool instant = false) {
  ZoomRegionModel r;
  r.startTime = start;
  r.endTime = end;
  r.zoomScale = scale;
  r.focusX = fx;
  r.focusY = fy;
  r.instantTransition = instant;
  return r;
}

void expectKeyframes(const std::vector<ZoomRegionModel>& regions, const std::vector<Expected>& expected) {
  KeyframeTrack<AnimatableTransform> track;
  buildZoomKeyframes(regions, track);
  const auto& keyframes = track.keyframes();
  ASSERT_EQ(keyframes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(keyframes[i].time, expected[i].time, 1e-9);
    EXPECT_EQ(keyframes[i].value, expected[i].value);
    EXPECT_EQ(keyframes[i].easing, expected[i].easing);
  }
}

TEST(ZoomKeyframesTest, NoRegionsLeaveTheRestKeyframe) {
  expectKeyframes({}, {{0, kRest, kSmooth}});
}

TEST(ZoomKeyframesTest, SmoothRegionEasesInAndOut) {
  const AnimatableTransform target{0.3, 0.4, 2};
  expectKeyframes({region(10, 12)}, {{0, kRest, kSmooth},
                                     {10, kRest, kSmooth},
                                     {10.5, target, kSmooth},
                                     {11.5, target, kSmooth},
                                     {12, kRest, kSmooth}});
}

TEST(ZoomKeyframesTest, InstantRegionCutsLinearly) {
  const AnimatableTransform target{0.3, 0.4, 2};
  expectKeyframes({region(10, 12, 2, 0.3, 0.4, true)}, {{0, kRest, kSmooth},
                                                        {9.98, kRest, kLinear},
                                                        {10, target, kLinear},
                                                        {11.98, target, kLinear},
                                                        {12, kRest, kLinear}});
  // Starting at 0.01 s its first keyframe goes to 0 and replaces the rest one.
  expectKeyframes(
      {region(0.01, 2, 2, 0.3, 0.4, true)},
      {{0, kRest, kLinear}, {0.01, target, kLinear}, {1.98, target, kLinear}, {2, kRest, kLinear}});
}

TEST(ZoomKeyframesTest, ShortRegionsScaleTheirTransitions) {
  const AnimatableTransform target{0.3, 0.4, 2};
  // 0.6 s: both transitions become 0.3 s and meet in the middle.
  expectKeyframes({region(5, 5.6)},
                  {{0, kRest, kSmooth}, {5, kRest, kSmooth}, {5.3, target, kSmooth}, {5.6, kRest, kSmooth}});
  // 0.1 s, the shortest region that zooms: both transitions take the 0.05 s
  // floor and meet in the middle.
  expectKeyframes({region(5, 5.1)},
                  {{0, kRest, kSmooth}, {5, kRest, kSmooth}, {5.05, target, kSmooth}, {5.1, kRest, kSmooth}});
  // Stored transitions of 0 and 0.5 in a 0.5 s region: the one raised to the
  // floor leaves 0.45 s for the other, so the zoom starts at the region's
  // start and not from the keyframe before it.
  ZoomRegionModel lopsided = region(5, 5.5);
  lopsided.transitionIn = 0;
  expectKeyframes({lopsided},
                  {{0, kRest, kSmooth}, {5, kRest, kSmooth}, {5.05, target, kSmooth}, {5.5, kRest, kSmooth}});
  lopsided.transitionIn = 0.5;
  lopsided.transitionOut = 0;
  expectKeyframes({lopsided},
                  {{0, kRest, kSmooth}, {5, kRest, kSmooth}, {5.45, target, kSmooth}, {5.5, kRest, kSmooth}});
}

TEST(ZoomKeyframesTest, AdjacentRegionsHandOver) {
  const AnimatableTransform a{0.3, 0.4, 2};
  const AnimatableTransform b{0.7, 0.6, 3};
  // R1 ends where R2 begins: R2's first keyframe (R1's target) replaces R1's
  // last, and the zoom moves from R1's target to R2's during R2's transition.
  expectKeyframes({region(10, 12), region(12, 14, 3, 0.7, 0.6)}, {{0, kRest, kSmooth},
                                                                  {10, kRest, kSmooth},
                                                                  {10.5, a, kSmooth},
                                                                  {11.5, a, kSmooth},
                                                                  {12, a, kSmooth},
                                                                  {12.5, b, kSmooth},
                                                                  {13.5, b, kSmooth},
                                                                  {14, kRest, kSmooth}});
  // R2 starts inside R1 and ends after it: R1 is handed over (no keyframes
  // for its end) and its transition in stops 0.01 s before R2 (0.29 s).
  KeyframeTrack<AnimatableTransform> track;
  buildZoomKeyframes({region(10, 12), region(10.3, 13, 3, 0.7, 0.6)}, track);
  for (const auto& k : track.keyframes()) {
    EXPECT_FALSE(std::abs(k.time - 11.5) < 1e-6 || std::abs(k.time - 12) < 1e-6) << k.time;
  }
  EXPECT_EQ(track.value(10.3), a);
  EXPECT_EQ(track.value(10.8), b);
  EXPECT_EQ(track.value(12.5), b);
  EXPECT_EQ(track.value(13), kRest);
}

TEST(ZoomKeyframesTest, InnerStartCloseToTheEdgeKeepsTheMinimumTransition) {
  KeyframeTrack<AnimatableTransform> track;
  buildZoomKeyframes({region(10, 12), region(10.05, 11, 3, 0.7, 0.6)}, track);
  // R1's transition in is the 0.05 s floor, not 0.04 s: its target keyframe
  // at 10.05 s is then replaced by R2's first keyframe at the same time.
  const auto& k = track.keyframes();
  ASSERT_GE(k.size(), 3u);
  EXPECT_NEAR(k[1].time, 10.0, 1e-9);
  EXPECT_NEAR(k[2].time, 10.05, 1e-9);
  EXPECT_EQ(k[2].value, (AnimatableTransform{0.3, 0.4, 2})) << "R2 starts from R1's target";
}

// Same times, values and easings; keyframe identifiers differ by design.
void expectSameKeyframes(const KeyframeTrack<AnimatableTransform>& got,
                         const KeyframeTrack<AnimatableTransform>& expected) {
  ASSERT_EQ(got.keyframes().size(), expected.keyframes().size());
  for (std::size_t i = 0; i < got.keyframes().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.keyframes()[i].time, expected.keyframes()[i].time);
    EXPECT_EQ(got.keyframes()[i].value, expected.keyframes()[i].value);
    EXPECT_EQ(got.keyframes()[i].easing, expected.keyframes()[i].easing);
  }
}

// A region that is empty, reversed, too short for its two transitions or not
// finite used to set keyframes outside its span and zoom the video before or
// after it; it sets none, alone or beside a usable region.
TEST(ZoomKeyframesTest, RegionsThatCannotZoomSetNoKeyframes) {
  const ZoomRegionModel usable = region(10, 12);
  KeyframeTrack<AnimatableTransform> usableAlone;
  buildZoomKeyframes({usable}, usableAlone);
  const struct {
    const char* name;
    ZoomRegionModel region;
  } cases[] = {
      {"empty", region(5, 5)},
      {"end before start", region(8, 3)},
      {"shorter than a transition", region(5, 5.03)},
      {"as long as one transition", region(5, 5.05)},
      {"a hair shorter than two transitions", region(5, 5.099)},
      {"instant, shorter than its two ramps", region(5, 5.03, 2, 0.3, 0.4, true)},
      {"empty, where the usable one starts", region(10, 10)},
      {"reversed, across the usable one", region(13, 9)},
      {"start not a number", region(NAN, 3)},
      {"endless", region(2, INFINITY)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.region.canZoom());
    expectKeyframes({c.region}, {{0, kRest, kSmooth}});
    KeyframeTrack<AnimatableTransform> mixed;
    buildZoomKeyframes({c.region, usable}, mixed);
    expectSameKeyframes(mixed, usableAlone);
  }
}

ZoomRegionModel lopsided(double start, double end, double in, double out) {
  ZoomRegionModel r = region(start, end);
  r.transitionIn = in;
  r.transitionOut = out;
  return r;
}

// Wherever no usable region (nor an instant region's 0.02 s cut before it)
// is, the track is at rest, whatever else the list holds.
TEST(ZoomKeyframesTest, NoZoomOutsideEveryRegion) {
  const std::vector<std::vector<ZoomRegionModel>> lists{
      {region(10, 12), region(5, 5), region(20, 15)},
      {region(3, 3.02), region(10, 12), region(12, 14, 3, 0.7, 0.6)},
      {region(4, 6, 2, 0.3, 0.4, true), region(7, 7.04, 2, 0.3, 0.4, true), region(9, 8)},
      {region(10, 13), region(11, 12, 3), region(12.5, 16, 4), region(17, 17.049)},
      {region(0, 0.02), region(1, 1.05), region(2, 2.1), region(24, 24)},
      {lopsided(3, 3.5, 0, 0.5), lopsided(6, 6.3, 0.5, 0), lopsided(9, 9.2, 0.01, 2)},
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    SCOPED_TRACE(i);
    KeyframeTrack<AnimatableTransform> track;
    buildZoomKeyframes(lists[i], track);
    const auto insideAny = [&](double t) {
      return std::any_of(lists[i].begin(), lists[i].end(), [t](const ZoomRegionModel& r) {
        const double lead = r.instantTransition ? 0.02 : 0.0;
        return r.canZoom() && r.startTime - lead - 1e-9 <= t && t <= r.endTime + 1e-9;
      });
    };
    for (int step = 0; step <= 3000; ++step) {
      const double t = step * 0.01;
      if (insideAny(t)) continue;
      EXPECT_EQ(track.value(t), kRest) << t;
    }
  }
}

TEST(ZoomKeyframesTest, EditorAddsClampedSortedRegionsAndRebuilds) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  s.clock().setDuration(10);

  s.addZoomRegion(5);
  s.addZoomRegion(2);
  ASSERT_EQ(s.zoomRegions().size(), 2u);
  EXPECT_EQ(s.zoomRegions()[0].startTime, 2) << "kept sorted by start";
  EXPECT_EQ(s.zoomRegions()[0].zoomScale, 2.0);
  EXPECT_EQ(s.selectedZoomRegionID(), s.zoomRegions()[0].id);
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection::zoomRegion(s.zoomRegions()[0].id));
  EXPECT_EQ(s.zoomVersion(), 2);
  EXPECT_TRUE(s.hasUnsavedChanges());
  EXPECT_EQ(s.screenTransform().value(3.0), (AnimatableTransform{0.5, 0.5, 2.0}));

  s.addZoomRegion(9);
  EXPECT_EQ(s.zoomRegions().back().endTime, 10) << "cut at the end of the recording";
  s.addZoomRegion(9.9);
  EXPECT_NEAR(s.zoomRegions().back().endTime - s.zoomRegions().back().startTime, 0.1, 1e-9)
      << "the shortest region that can zoom";
  s.addZoomRegion(-1);
  EXPECT_EQ(s.zoomRegions().front().startTime, 0);

  // A region that would be empty or too short to hold its transitions is
  // refused: nothing changes, not even the undo history or the selection.
  const std::vector<ZoomRegionModel> before = s.zoomRegions();
  const InspectorSelection selected = s.inspectorSelection();
  const std::int64_t rebuilt = s.zoomVersion();
  for (double time : {12.0, 10.0, 9.95}) {
    s.addZoomRegion(time);
    EXPECT_EQ(s.zoomRegions(), before) << time;
    EXPECT_EQ(s.inspectorSelection(), selected) << time;
    EXPECT_EQ(s.zoomVersion(), rebuilt) << time;
  }
  s.clock().setDuration(0);
  s.addZoomRegion(0);
  EXPECT_EQ(s.zoomRegions(), before) << "no recording yet";
  s.clock().setDuration(10);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.zoomRegions().size(), 4u) << "the last step is still the last region added";
  EXPECT_EQ(s.zoomRegions().front().startTime, 2);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.zoomRegions().size(), 5u);

  const std::int64_t version = s.zoomVersion();
  s.removeZoomRegion(Uuid::generate());
  EXPECT_EQ(s.zoomRegions().size(), 5u);
  EXPECT_EQ(s.zoomVersion(), version) << "a removal of nothing changes nothing";
  s.removeZoomRegion(s.zoomRegions()[0].id);
  EXPECT_EQ(s.zoomRegions().size(), 4u);
}

}  // namespace
}  // namespace korvane
