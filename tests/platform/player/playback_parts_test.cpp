// The pieces the real player is built from: the map from output frames to
// media time, and the tempo change.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/player/playback_timeline.h"
#include "platform/player/time_stretcher.h"

namespace korvane {
namespace {

constexpr int kRate = 48000;

TEST(PlaybackTimeline, MapsFramesThroughRatesAndHoldsSeekTargetsUntilPlayed) {
  PlaybackTimeline timeline(kRate);
  timeline.reset(0, 2.0, 1.0);
  EXPECT_DOUBLE_EQ(timeline.timeAt(0), 2.0);
  EXPECT_DOUBLE_EQ(timeline.timeAt(kRate / 2), 2.5);

  // From frame 48000 on, twice as fast.
  timeline.append(kRate, timeline.mappedTime(kRate), 2.0, false);
  EXPECT_DOUBLE_EQ(timeline.timeAt(kRate + kRate / 2), 3.0 + 1.0);

  // A seek to 10 s written at frame 96000: the frames before it are still the
  // old audio, yet the time reads as the target until they are played.
  timeline.append(2 * kRate, 10.0, 2.0, true);
  EXPECT_DOUBLE_EQ(timeline.mappedTime(2 * kRate - 1), 5.0 - 2.0 / kRate);
  EXPECT_DOUBLE_EQ(timeline.timeAt(kRate + 10), 10.0);
  EXPECT_DOUBLE_EQ(timeline.timeAt(2 * kRate), 10.0);
  EXPECT_DOUBLE_EQ(timeline.timeAt(2 * kRate + kRate / 4), 10.5);

  // A rate change at the very frame of the seek keeps the jump.
  timeline.append(2 * kRate, timeline.mappedTime(2 * kRate), 1.0, false);
  EXPECT_EQ(timeline.segmentCount(), 3u);
  EXPECT_DOUBLE_EQ(timeline.timeAt(kRate + 10), 10.0);
  EXPECT_DOUBLE_EQ(timeline.timeAt(3 * kRate), 11.0);

  // Played segments are forgotten without changing any answer.
  timeline.forgetBefore(2 * kRate + 5);
  EXPECT_EQ(timeline.segmentCount(), 1u);
  EXPECT_DOUBLE_EQ(timeline.timeAt(3 * kRate), 11.0);
  EXPECT_DOUBLE_EQ(timeline.rateAt(3 * kRate), 1.0);
}

TEST(PlaybackTimeline, TheLatestPendingSeekWins) {
  PlaybackTimeline timeline(kRate);
  timeline.reset(0, 0.0, 1.0);
  timeline.append(1000, 5.0, 1.0, true);
  timeline.append(2000, 8.0, 1.0, true);
  EXPECT_DOUBLE_EQ(timeline.timeAt(500), 8.0);
  EXPECT_DOUBLE_EQ(timeline.timeAt(1500), 8.0);
  EXPECT_DOUBLE_EQ(timeline.timeAt(2000 + kRate), 9.0);
}

// Zero crossings per second of the left channel, twice the frequency of a sine.
double frequencyOf(const std::vector<float>& stereo, std::size_t skipFrames) {
  int crossings = 0;
  const std::size_t frames = stereo.size() / 2;
  for (std::size_t i = skipFrames + 1; i < frames; ++i) {
    if ((stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0)) ++crossings;
  }
  return crossings / 2.0 / (static_cast<double>(frames - skipFrames) / kRate);
}

TEST(TimeStretcher, ChangesTheSpeedButNotThePitch) {
  const std::int64_t inputFrames = 2 * kRate;
  std::vector<float> tone(static_cast<std::size_t>(inputFrames) * 2);
  for (std::int64_t i = 0; i < inputFrames; ++i) {
    tone[2 * i] = tone[2 * i + 1] =
        0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
  }
  for (const double tempo : {0.5, 1.5, 2.0, 4.0}) {
    auto stretcher = TimeStretcher::create(kRate, 2, tempo);
    ASSERT_TRUE(stretcher) << tempo;
    std::vector<float> output;
    // In blocks, as the decoder hands them over.
    for (std::int64_t at = 0; at < inputFrames; at += 1024) {
      const std::int64_t frames = std::min<std::int64_t>(1024, inputFrames - at);
      ASSERT_TRUE(stretcher->push(tone.data() + 2 * at, frames, output));
    }
    ASSERT_TRUE(stretcher->finish(output));
    const double outputFrames = static_cast<double>(output.size() / 2);
    EXPECT_NEAR(outputFrames, inputFrames / tempo, 0.02 * inputFrames / tempo) << tempo;
    EXPECT_NEAR(frequencyOf(output, 4800), 440.0, 15.0) << tempo;
  }
}

TEST(TimeStretcher, RefusesTemposItCannotPlay) {
  EXPECT_FALSE(TimeStretcher::create(kRate, 2, 0.25));
  EXPECT_FALSE(TimeStretcher::create(kRate, 2, std::nan("")));
  EXPECT_FALSE(TimeStretcher::create(kRate, 3, 2.0));
  EXPECT_FALSE(TimeStretcher::create(0, 2, 2.0));
}

}  // namespace
}  // namespace korvane
