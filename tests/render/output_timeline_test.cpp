// The recording-to-export time mapping shared by the picture and the sound.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/output_timeline.h"

namespace korvane::render {
namespace {

RenderState stateWith(double duration, std::vector<TrimRegionModel> trims,
                      std::vector<SpeedRegionModel> speeds) {
  RenderState s;
  s.duration = duration;
  s.regions.trimRegions = std::move(trims);
  s.regions.speedRegions = std::move(speeds);
  return s;
}

TrimRegionModel trim(double a, double b) {
  TrimRegionModel r;
  r.startTime = a;
  r.endTime = b;
  return r;
}

SpeedRegionModel speed(double a, double b, double v) {
  SpeedRegionModel r;
  r.startTime = a;
  r.endTime = b;
  r.speed = v;
  return r;
}

TEST(OutputTimeline, WithoutTrimsOrSpeedsIsTheIdentity) {
  const OutputTimeline t(stateWith(12.5, {}, {speed(3, 5, 1.0)}));
  EXPECT_TRUE(t.isIdentity());
  EXPECT_DOUBLE_EQ(t.outputDuration(), 12.5);
  for (double x : {0.0, 0.1, 7.3, 12.4}) {
    EXPECT_EQ(t.toOutput(x), x);
    EXPECT_EQ(t.toSource(x), x);
  }
}

TEST(OutputTimeline, CutsTrimsAndRetimesSpeeds) {
  // 0-2 kept, 2-4 trimmed, 4-8 at 2x, 8-10 kept; a trim past the end is clipped.
  const OutputTimeline t(stateWith(10, {trim(2, 4), trim(9.5, 20)}, {speed(4, 8, 2.0)}));
  const std::vector<OutputTimeline::Segment> expected{{0, 2, 1, 0}, {4, 8, 2, 2}, {8, 9.5, 1, 4}};
  EXPECT_EQ(t.segments(), expected);
  EXPECT_DOUBLE_EQ(t.outputDuration(), 5.5);

  struct Case {
    double source, output;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{-1, 0, false},
                                         {1, 1, true},
                                         {2, 2, false},
                                         {3.9, 2, false},
                                         {4, 2, true},
                                         {6, 3, true},
                                         {9, 5, true},
                                         {9.7, 5.5, false},
                                         {11, 5.5, false}}) {
    EXPECT_DOUBLE_EQ(t.toOutput(c.source), c.output) << c.source;
    EXPECT_EQ(t.isKept(c.source), c.kept) << c.source;
  }
  // The inverse lands after a cut, and is clamped at both ends.
  EXPECT_DOUBLE_EQ(t.toSource(2), 4);
  EXPECT_DOUBLE_EQ(t.toSource(3), 6);
  EXPECT_DOUBLE_EQ(t.toSource(-3), 0);
  EXPECT_DOUBLE_EQ(t.toSource(99), 9.5);
  EXPECT_EQ(t.segmentIndexAt(5), 1);
  EXPECT_EQ(t.segmentIndexAt(3), -1);
}

TEST(OutputTimeline, FirstSpeedInListOrderWinsAndBadValuesCountAsOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const OutputTimeline t(
      stateWith(10, {trim(nan, 5)},
                {speed(0, 4, 4.0), speed(2, 6, 0.5), speed(6, 7, 0.0), speed(7, 8, -2), speed(8, 9, nan)}));
  const std::vector<OutputTimeline::Segment> expected{{0, 4, 4, 0}, {4, 6, 0.5, 1}, {6, 10, 1, 5}};
  EXPECT_EQ(t.segments(), expected);
  EXPECT_DOUBLE_EQ(t.outputDuration(), 9);
}

TEST(OutputTimeline, EverythingTrimmedOrNoDurationGivesAnEmptyExport) {
  for (const OutputTimeline& t :
       {OutputTimeline(stateWith(10, {trim(0, 4), trim(3, 10)}, {})), OutputTimeline(stateWith(0, {}, {}))}) {
    EXPECT_TRUE(t.segments().empty());
    EXPECT_EQ(t.outputDuration(), 0.0);
    EXPECT_EQ(t.toOutput(5), 0.0);
  }
}

TEST(OutputTimeline, OutputSamplesRoundOnceSoSegmentsMeetExactly) {
  const OutputTimeline t(stateWith(10, {trim(1.0 / 3, 2.0 / 3)}, {speed(5, 7, 0.75)}));
  std::int64_t previousEnd = 0;
  for (const auto& s : t.segments()) {
    EXPECT_EQ(OutputTimeline::outputSample(s.outputStart, 48000), previousEnd);
    previousEnd = OutputTimeline::outputSample(s.outputEnd(), 48000);
  }
  EXPECT_EQ(previousEnd, OutputTimeline::outputSample(t.outputDuration(), 48000));
}

}  // namespace
}  // namespace korvane::render
