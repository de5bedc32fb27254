#include "model/keyframes.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvane {
namespace {

void expectTransform(std::optional<AnimatableTransform> actual, AnimatableTransform expected) {
  ASSERT_TRUE(actual.has_value());
  EXPECT_DOUBLE_EQ(actual->x, expected.x);
  EXPECT_DOUBLE_EQ(actual->y, expected.y);
  EXPECT_DOUBLE_EQ(actual->scale, expected.scale);
}

Keyframe<double> key(double time, double value, EasingType easing = EasingType::linear) {
  return Keyframe<double>{Uuid::generate(), time, value, easing};
}

struct EasingCase {
  EasingType easing;
  double p;
  double expected;
};

void PrintTo(const EasingCase& c, std::ostream* os) {
  *os << rawValue(c.easing) << " at " << c.p;
}

class EasingTest : public testing::TestWithParam<EasingCase> {};

TEST_P(EasingTest, EasedFraction) {
  const EasingCase& c = GetParam();
  EXPECT_DOUBLE_EQ(easedFraction(c.easing, c.p), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AllCurves, EasingTest,
    testing::Values(EasingCase{EasingType::linear, 0.0, 0.0}, EasingCase{EasingType::linear, 0.25, 0.25},
                    EasingCase{EasingType::linear, 1.0, 1.0}, EasingCase{EasingType::easeIn, 0.0, 0.0},
                    EasingCase{EasingType::easeIn, 0.25, 0.0625}, EasingCase{EasingType::easeIn, 1.0, 1.0},
                    EasingCase{EasingType::easeOut, 0.0, 0.0}, EasingCase{EasingType::easeOut, 0.25, 0.4375},
                    EasingCase{EasingType::easeOut, 1.0, 1.0}, EasingCase{EasingType::easeInOut, 0.0, 0.0},
                    EasingCase{EasingType::easeInOut, 0.25, 0.125},
                    EasingCase{EasingType::easeInOut, 0.5, 0.5},  // second branch starts at 0.5
                    EasingCase{EasingType::easeInOut, 0.75, 0.875},
                    EasingCase{EasingType::easeInOut, 1.0, 1.0}));

TEST(EasingTypeTest, RawValuesInCaseOrder) {
  const char* expected[] = {"Linear", "Ease In", "Ease Out", "Ease In/Out"};
  for (std::size_t i = 0; i < kAllEasingTypes.size(); ++i) {
    EXPECT_EQ(rawValue(kAllEasingTypes[i]), expected[i]);
    EXPECT_EQ(easingTypeFromRawValue(expected[i]), kAllEasingTypes[i]);
  }
  EXPECT_EQ(easingTypeFromRawValue("linear"), std::nullopt);
  EXPECT_EQ(easingTypeFromRawValue("easeIn"), std::nullopt);
}

TEST(KeyframeTrackTest, EmptyAndSingleKeyframe) {
  KeyframeTrack<AnimatableTransform> track;
  EXPECT_EQ(track.value(0.0), std::nullopt);

  track.setKeyframe(3.0, {0.2, 0.3, 2.0}, EasingType::easeIn);
  for (double t : {-10.0, 3.0, 100.0, std::numeric_limits<double>::quiet_NaN()}) {
    expectTransform(track.value(t), {0.2, 0.3, 2.0});
  }
}

// Keyframes at 0 s (rest) and 2 s (0.2, 0.8, 2) with the given easing on the
// second; the value at time t is rest + (end − rest) · e(t / 2).
class TwoKeyframeTrack : public testing::Test {
 protected:
  void build(EasingType easing) {
    track.setKeyframe(0.0, AnimatableTransform::rest(), EasingType::linear);
    track.setKeyframe(2.0, end, easing);
  }
  AnimatableTransform blended(double e) const { return interpolate(AnimatableTransform::rest(), end, e); }

  AnimatableTransform end{0.2, 0.8, 2.0};
  KeyframeTrack<AnimatableTransform> track;
};

TEST_F(TwoKeyframeTrack, LinearMiddleAndOutsideTheTrack) {
  build(EasingType::linear);
  expectTransform(track.value(1.0), {0.35, 0.65, 1.5});
  expectTransform(track.value(-1.0), AnimatableTransform::rest());
  expectTransform(track.value(0.0), AnimatableTransform::rest());
  expectTransform(track.value(2.0), end);
  expectTransform(track.value(5.0), end);
}

TEST_F(TwoKeyframeTrack, EasingOfTheSecondKeyframeShapesTheSegment) {
  struct Case {
    EasingType easing;
    double t;
    double e;
  };
  for (const Case& c : {Case{EasingType::easeInOut, 0.5, 0.125}, Case{EasingType::easeInOut, 1.5, 0.875},
                        Case{EasingType::easeIn, 0.5, 0.0625}, Case{EasingType::easeOut, 0.5, 0.4375}}) {
    SCOPED_TRACE(rawValue(c.easing));
    track.setKeyframes({});
    build(c.easing);
    expectTransform(track.value(c.t), blended(c.e));
  }
}

TEST_F(TwoKeyframeTrack, TimeThatIsNotANumberGivesTheLastValue) {
  build(EasingType::linear);
  expectTransform(track.value(std::numeric_limits<double>::quiet_NaN()), end);
}

TEST(KeyframeTrackTest, ExactlyAtAnInnerKeyframeGivesItsValue) {
  KeyframeTrack<double> track;
  track.setKeyframes({key(0.0, 0.0), key(1.0, 10.0, EasingType::easeIn), key(2.0, 0.0, EasingType::easeOut)});
  EXPECT_DOUBLE_EQ(*track.value(1.0), 10.0);
  EXPECT_DOUBLE_EQ(*track.value(1.5), 10.0 - 10.0 * 0.75);
}

TEST(KeyframeTrackTest, EqualTimesInsideTheTrack) {
  KeyframeTrack<double> track;
  track.setKeyframes({key(0.0, 0.0), key(1.0, 4.0), key(1.0, 8.0), key(2.0, 10.0)});
  // At the shared time the segment ending at the first of the pair wins;
  // after it the segment starting at the second.
  EXPECT_DOUBLE_EQ(*track.value(1.0), 4.0);
  EXPECT_DOUBLE_EQ(*track.value(1.5), 9.0);
  EXPECT_DOUBLE_EQ(*track.value(0.5), 2.0);
}

TEST(KeyframeTrackTest, SettingReplacesKeyframesCloserThanOneHundredthOfASecond) {
  KeyframeTrack<double> track;
  track.setKeyframes({key(3.0, 3.0), key(1.009, 1.0), key(0.0, 0.0)});
  track.setKeyframe(1.0, 5.0, EasingType::linear);
  ASSERT_EQ(track.keyframes().size(), 3u);
  EXPECT_DOUBLE_EQ(track.keyframes()[0].time, 0.0);
  EXPECT_DOUBLE_EQ(track.keyframes()[1].time, 1.0);
  EXPECT_DOUBLE_EQ(track.keyframes()[1].value, 5.0);
  EXPECT_DOUBLE_EQ(track.keyframes()[2].time, 3.0);

  // 1.010 is not less than 0.01 s from 1.000: both stay, in time order.
  KeyframeTrack<double> other;
  other.setKeyframes({key(1.010, 1.0)});
  other.setKeyframe(1.0, 5.0, EasingType::linear);
  ASSERT_EQ(other.keyframes().size(), 2u);
  EXPECT_DOUBLE_EQ(other.keyframes()[0].time, 1.0);
  EXPECT_DOUBLE_EQ(other.keyframes()[1].time, 1.010);

  // Setting at the same time again replaces it with a new keyframe.
  const Uuid before = other.keyframes()[0].id;
  other.setKeyframe(1.0, 6.0, EasingType::easeIn);
  ASSERT_EQ(other.keyframes().size(), 2u);
  EXPECT_NE(other.keyframes()[0].id, before);
  EXPECT_EQ(other.keyframes()[0].easing, EasingType::easeIn);
}

TEST(KeyframeTrackTest, KeyframesAssignedOutOfOrderAreEvaluatedInTimeOrder) {
  KeyframeTrack<double> track;
  track.setKeyframes({key(2.0, 20.0), key(0.0, 0.0), key(1.0, 10.0)});
  EXPECT_DOUBLE_EQ(track.keyframes()[0].time, 2.0);  // stored as given
  EXPECT_DOUBLE_EQ(*track.value(-1.0), 0.0);
  EXPECT_DOUBLE_EQ(*track.value(0.5), 5.0);
  EXPECT_DOUBLE_EQ(*track.value(1.5), 15.0);
  EXPECT_DOUBLE_EQ(*track.value(3.0), 20.0);
}

TEST(KeyframeTrackTest, ChangesAreCountedAndReported) {
  KeyframeTrack<double> track;
  int calls = 0;
  track.setChangeCallback([&calls] { ++calls; });

  track.setKeyframe(0.0, 1.0, EasingType::linear);
  EXPECT_EQ(track.version(), 1u);
  EXPECT_EQ(calls, 1);

  std::vector<Keyframe<double>> same = track.keyframes();
  track.setKeyframes(same);  // equal list: no change
  EXPECT_EQ(track.version(), 1u);

  track.setKeyframes({});
  EXPECT_EQ(track.version(), 2u);
  EXPECT_EQ(calls, 2);
}

TEST(KeyframeTrackTest, CopyTakesTheKeyframesButNotTheCallback) {
  KeyframeTrack<double> track;
  int calls = 0;
  track.setChangeCallback([&calls] { ++calls; });
  track.setKeyframe(1.0, 2.0, EasingType::linear);

  KeyframeTrack<double> copy = track;
  EXPECT_EQ(copy.keyframes(), track.keyframes());
  copy.setKeyframe(2.0, 3.0, EasingType::linear);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(track.keyframes().size(), 1u);

  track = copy;  // a change of the assigned track, reported to its owner
  EXPECT_EQ(track.keyframes().size(), 2u);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace korvane
