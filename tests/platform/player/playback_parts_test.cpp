// The pieces the real player is built from: the map from output frames to
// media time, the tempo change and the output gain.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/player/output_gain.h"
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
  // Below 0.5 two filters run in a chain.
  for (const double tempo : {0.25, 0.3, 0.5, 1.5, 2.0, 4.0}) {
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
  EXPECT_FALSE(TimeStretcher::create(kRate, 2, 0.2));
  EXPECT_FALSE(TimeStretcher::create(kRate, 2, 101.0));
  EXPECT_FALSE(TimeStretcher::create(kRate, 2, std::nan("")));
  EXPECT_FALSE(TimeStretcher::create(kRate, 3, 2.0));
  EXPECT_FALSE(TimeStretcher::create(0, 2, 2.0));
}

TEST(OutputGain, ScalesAndClipsToFullScaleWithNaNAsSilence) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<float> source = {0.3f, -0.3f, 0.6f, -0.6f, 1.0f, std::nanf(""), kInf, -kInf};
  struct Case {
    float gain;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {1.0f, {0.3f, -0.3f, 0.6f, -0.6f, 1.0f, 0.0f, 1.0f, -1.0f}},
      {2.0f, {0.6f, -0.6f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f, -1.0f}},
      {3.0f, {0.9f, -0.9f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f, -1.0f}},
      {0.5f, {0.15f, -0.15f, 0.3f, -0.3f, 0.5f, 0.0f, 1.0f, -1.0f}},
      {0.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // muted, even the infinities
  };
  for (const Case& c : cases) {
    std::vector<float> floats(source.size(), 7.0f);
    std::vector<std::int16_t> shorts(source.size(), 7);
    applyOutputGain(source, c.gain, floats);
    applyOutputGain(source, c.gain, shorts);
    for (std::size_t i = 0; i < source.size(); ++i) {
      EXPECT_NEAR(floats[i], c.expected[i], 1e-6) << "gain " << c.gain << ", sample " << i;
      EXPECT_NEAR(shorts[i], c.expected[i] * 32767, 1.0) << "gain " << c.gain << ", sample " << i;
    }
  }

  // Only as many samples as both sides hold are written.
  std::vector<float> shortTarget(2, 7.0f);
  applyOutputGain(source, 2.0f, shortTarget);
  EXPECT_EQ(shortTarget, (std::vector<float>{0.6f, -0.6f}));
  std::vector<float> longTarget(source.size() + 2, 7.0f);
  applyOutputGain(std::span(source).first(1), 2.0f, longTarget);
  EXPECT_FLOAT_EQ(longTarget[0], 0.6f);
  EXPECT_EQ(longTarget[1], 7.0f);
}

}  // namespace
}  // namespace korvane
