#include "model/ducking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace korvane {
namespace {

using namespace AutoDuckEngine;

AutoDuck defaults() {
  return AutoDuck{AudioTrackRef::mic(), 0.05, 0.2, 0.05, 0.3};
}

TEST(DuckingEnvelope, FollowsTheWorkedExample) {
  const std::vector<float> curve = {0.0f, 0.1f, 0.1f, 0.0f};
  const std::vector<float> result = envelope(curve, defaults());
  ASSERT_EQ(result.size(), 4u);
  EXPECT_FLOAT_EQ(result[0], 1.0f);
  EXPECT_NEAR(result[1], 0.85498, 1e-5);
  EXPECT_NEAR(result[2], 0.73626, 1e-5);
  EXPECT_NEAR(result[3], 0.74490, 1e-5);
}

TEST(DuckingEnvelope, GateIsStrictAndTimeConstantsAreAtLeastOneFrame) {
  // Exactly at the threshold: no ducking.
  const std::vector<float> atThreshold(5, 0.05f);
  for (const float value : envelope(atThreshold, defaults())) EXPECT_EQ(value, 1.0f);

  // An attack of 0 (or one that is not a number) acts like 0.01 s: one frame, coefficient 1 − 1/e.
  const std::vector<float> loud = {1.0f, 1.0f};
  AutoDuck instant = defaults();
  const std::vector<float> oneFrame = [&] {
    AutoDuck d = defaults();
    d.attack = 0.01;
    return envelope(loud, d);
  }();
  for (const double attack : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    instant.attack = attack;
    EXPECT_EQ(envelope(loud, instant), oneFrame);
  }
  EXPECT_NEAR(oneFrame[0], 1.0 - 0.8 * (1.0 - std::exp(-1.0)), 1e-6);

  // A long loud stretch settles at duckAmount, and a quiet one returns towards 1.
  std::vector<float> curve(300, 0.5f);
  curve.resize(800, 0.0f);
  const std::vector<float> result = envelope(curve, defaults());
  EXPECT_NEAR(result[299], 0.2, 1e-4);
  EXPECT_GT(result[799], 0.99);
  EXPECT_TRUE(envelope({}, defaults()).empty());
}

TEST(DuckingMultiplier, InterpolatesAndHoldsTheLastValue) {
  const std::vector<float> e = {1.0f, 0.8f, 0.6f};
  EXPECT_NEAR(multiplier(e, 0.005), 0.9, 1e-6);
  EXPECT_NEAR(multiplier(e, 0.02), 0.6, 1e-6);
  EXPECT_NEAR(multiplier(e, 5.0), 0.6, 1e-6);
  EXPECT_EQ(multiplier(e, -0.01), 1.0);
  EXPECT_EQ(multiplier({}, 0.5), 1.0);
  // Times that are not finite must not turn into an index.
  EXPECT_EQ(multiplier(e, std::numeric_limits<double>::quiet_NaN()), 1.0);
  EXPECT_NEAR(multiplier(e, std::numeric_limits<double>::infinity()), 0.6, 1e-6);
  EXPECT_NEAR(multiplier(e, 1e300), 0.6, 1e-6);
}

TEST(LoudnessCurve, LengthAndFrames) {
  EXPECT_EQ(curveLength(1'000'000, 1'000'000), 100u);  // exactly 1.0 s
  EXPECT_EQ(curveLength(15'000, 1'000'000), 2u);       // 0.015 s
  EXPECT_EQ(curveLength(101, 100), 101u);              // 1.01 s, which ⌈1.01 × 100⌉ in doubles makes 102
  EXPECT_EQ(curveLength(1, 1'000'000), 1u);
  EXPECT_EQ(curveLength(0, 600), 0u);
  EXPECT_EQ(curveLength(-5, 600), 0u);
  EXPECT_EQ(curveLength(0xFFFF'FFFF, 1), kMaxCurveLength) << "136 years is not believed";
  EXPECT_EQ(curveLength(INT64_MAX, 1), kMaxCurveLength);

  // 0.015 s at 48 kHz: one full frame of 0.5, then 240 samples of 0.25 averaged over their own length.
  LoudnessCurveBuilder builder(curveLength(15'000, 1'000'000));
  std::vector<float> samples(480, 0.5f);
  samples.resize(720, -0.25f);
  builder.add(std::span<const float>(samples).first(100));
  builder.add(std::span<const float>(samples).subspan(100));
  const std::vector<float> curve = builder.finish();
  ASSERT_EQ(curve.size(), 2u);
  EXPECT_FLOAT_EQ(curve[0], 0.5f);
  EXPECT_FLOAT_EQ(curve[1], 0.25f);

  // Samples beyond the curve are dropped; values never reached stay 0.
  LoudnessCurveBuilder shortCurve(1);
  shortCurve.add(std::vector<float>(960, 1.0f));
  EXPECT_EQ(shortCurve.finish(), std::vector<float>{1.0f});
  LoudnessCurveBuilder early(3);
  early.add(std::vector<float>(480, 1.0f));
  EXPECT_EQ(early.finish(), (std::vector<float>{1.0f, 0.0f, 0.0f}));
  // A curve whose length is not believed ends with the samples (a short last run included).
  LoudnessCurveBuilder unbelieved(kMaxCurveLength);
  unbelieved.add(std::vector<float>(720, 1.0f));
  EXPECT_EQ(unbelieved.finishWithoutFilling(), (std::vector<float>{1.0f, 1.0f}));
}

}  // namespace
}  // namespace korvane
