#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "capture/audio_alignment.h"
#include "capture/audio_level_meter.h"
#include "capture/camera_preview_controller.h"
#include "capture/capture_sinks.h"
#include "fake_capture.h"
#include "support/memory_sinks.h"

namespace korvane {
namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 1'000 * kMs;  // the movie's first picture

// A stereo block of `frames` frames whose every sample is `value`.
std::vector<float> block(std::int64_t frames, float value = 0.5f) {
  return std::vector<float>(static_cast<std::size_t>(frames) * 2, value);
}

// ---- First-picture alignment

struct AlignmentCase {
  std::string name;
  std::int64_t blockStartMs;  // relative to the first picture
  std::int64_t blockFrames;
  // What reaches the audio file: silence frames first, then the frames of the block kept,
  // starting at the first picture plus `keptStartMs`.
  std::int64_t silenceFrames;
  std::int64_t keptFrames;
  std::int64_t keptStartMs;
};

class FirstPictureAlignmentTest : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(FirstPictureAlignmentTest, TheAudioFileStartsAtTheFirstPicture) {
  const AlignmentCase& c = GetParam();
  const auto movie = std::make_shared<test::MemoryVideoSink>();
  const auto file = std::make_shared<test::MemoryAudioSink>();
  FirstPictureAlignment alignment(movie, file);

  const std::vector<std::uint8_t> pixels = test::solidPicture(4, 4, 0, 0, 0);
  // Sound before any picture, and a picture too small to start a movie: nothing yet.
  alignment.audio()->writeAudioSample(CapturedAudio{block(480), kRate, 2, kStart - 20 * kMs});
  alignment.video()->writeVideoSample(media::ImageView::bgra(pixels.data(), 1, 1, 4), kStart - 5 * kMs);
  alignment.audio()->writeAudioSample(CapturedAudio{block(480), kRate, 2, kStart - 4 * kMs});
  EXPECT_TRUE(file->blocks().empty());
  EXPECT_EQ(alignment.firstPictureNs(), -1);

  alignment.video()->writeVideoSample(media::ImageView::bgra(pixels.data(), 4, 4, 16), kStart);
  alignment.video()->writeVideoSample(media::ImageView::bgra(pixels.data(), 4, 4, 16), kStart + 16 * kMs);
  EXPECT_EQ(alignment.firstPictureNs(), kStart);
  EXPECT_EQ(movie->count(), 3u);  // every picture reaches the movie's sink

  const std::vector<float> samples = block(c.blockFrames);
  alignment.audio()->writeAudioSample(CapturedAudio{samples, kRate, 2, kStart + c.blockStartMs * kMs});
  // A later block follows as it is, whatever its time: placing it is the writer's part.
  alignment.audio()->writeAudioSample(CapturedAudio{block(480), kRate, 2, kStart + 5'000 * kMs});

  std::int64_t silence = 0;
  std::int64_t expectedStart = kStart;
  const auto blocks = file->blocks();
  std::size_t i = 0;
  for (; i < blocks.size() && blocks[i].interleaved.front() == 0.0f; ++i) {
    EXPECT_EQ(blocks[i].uptimeNs, expectedStart) << "silence block " << i;
    EXPECT_LE(blocks[i].frames(), kRate / 2);
    silence += blocks[i].frames();
    expectedStart += blocks[i].frames() * 1'000'000'000 / kRate;
  }
  EXPECT_EQ(silence, c.silenceFrames);
  if (c.keptFrames == 0) {
    ASSERT_EQ(blocks.size(), i + 1);
  } else {
    ASSERT_EQ(blocks.size(), i + 2);
    EXPECT_EQ(blocks[i].frames(), c.keptFrames);
    EXPECT_EQ(blocks[i].uptimeNs, kStart + c.keptStartMs * kMs);
  }
  EXPECT_EQ(blocks.back().uptimeNs, kStart + 5'000 * kMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstPictureAlignmentTest,
    ::testing::Values(AlignmentCase{"BlockAtThePicture", 0, 480, 0, 480, 0},
                      AlignmentCase{"BlockStraddlingThePictureIsCut", -4, 960, 0, 960 - 192, 0},
                      AlignmentCase{"BlockEndingBeforeThePictureIsDropped", -30, 480, 5 * kRate, 0, 0},
                      AlignmentCase{"QuietSinkGetsSilenceUpToItsFirstBlock", 30, 480, 1440, 480, 30},
                      AlignmentCase{"LongQuietStretchComesInHalfSecondBlocks", 1'300, 480, 62'400, 480,
                                    1'300}),
    [](const auto& info) { return info.param.name; });

// ---- The stream clock

TEST(AudioStreamClockTest, BlocksFollowOnWithoutJitterAndASkipStartsTheClockAgain) {
  AudioStreamClock clock(kRate);
  const std::int64_t t0 = 5'000 * kMs;
  EXPECT_EQ(clock.stamp(t0, 480), t0);
  // Measurements come a few milliseconds late: the stamps go on 10 ms apart all the same.
  EXPECT_EQ(clock.stamp(t0 + 13 * kMs, 480), t0 + 10 * kMs);
  EXPECT_EQ(clock.stamp(t0 + 20 * kMs + AudioStreamClock::kReanchorNs, 480), t0 + 20 * kMs);
  // One earlier than the clock shows the first was late: the clock follows it from there on.
  EXPECT_EQ(clock.stamp(t0 + 26 * kMs, 480), t0 + 26 * kMs);
  EXPECT_EQ(clock.stamp(t0 + 40 * kMs, 480), t0 + 36 * kMs);
  EXPECT_EQ(clock.stamp(t0 + 46 * kMs + AudioStreamClock::kReanchorNs, 480), t0 + 46 * kMs);
  // The sink went idle for a second: the next block is stamped by its arrival...
  const std::int64_t resumed = t0 + 1'040 * kMs;
  EXPECT_EQ(clock.stamp(resumed, 480), resumed);
  // ... and the clock follows on from there.
  EXPECT_EQ(clock.stamp(resumed + 12 * kMs, 480), resumed + 10 * kMs);
}

// ---- Placement in the file

TEST(AudioPlacementTest, BlocksFollowOnWithinTheToleranceAndArePlacedByTheirStampBeyondIt) {
  struct Case {
    std::int64_t stampMs;  // from the file's first block; 1 s of audio is written
    std::optional<std::int64_t> frame;
  };
  const std::int64_t tolerance = AudioPlacement::kDriftToleranceNs / kMs;
  for (const Case& c : {Case{1'000, std::nullopt}, Case{1'000 + tolerance, std::nullopt},
                        Case{1'000 - tolerance, std::nullopt},
                        Case{1'000 + tolerance + 1, ((1'000 + tolerance + 1) * kRate) / 1000},
                        Case{2'500, 2 * kRate + kRate / 2}, Case{900, 900 * kRate / 1000}}) {
    AudioPlacement placement;
    placement.begin(kRate, kStart);
    placement.written(0, kRate);
    EXPECT_EQ(placement.placeAt(kStart + c.stampMs * kMs), c.frame) << c.stampMs << " ms";
  }
  // A block stamped before the file's start goes at its start; the end never moves back.
  AudioPlacement placement;
  placement.begin(kRate, kStart);
  EXPECT_EQ(placement.placeAt(kStart - 500 * kMs), 0);
  placement.written(kRate, 480);
  placement.written(0, 480);
  EXPECT_EQ(placement.framesPlaced(), kRate + 480);
}

// ---- Further sinks

TEST(AudioLevelMeterTest, ReadsThePeakSinceItWasLastRead) {
  AudioLevelMeter meter;
  EXPECT_EQ(meter.takePeakDecibels(), AudioLevelMeter::kSilenceDecibels);
  const std::vector<float> quiet{0.1f, -0.25f, 0.2f, 0.0f};
  const std::vector<float> loud{0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.3f};
  meter.writeAudioSample(CapturedAudio{quiet, kRate, 2, 0});
  meter.writeAudioSample(CapturedAudio{loud, kRate, 2, 0});
  meter.writeAudioSample(CapturedAudio{quiet, kRate, 2, 0});
  EXPECT_FLOAT_EQ(meter.takePeak(), 1.0f);
  EXPECT_EQ(meter.takePeak(), 0.0f);  // a new span
  meter.writeAudioSample(CapturedAudio{quiet, kRate, 2, 0});
  EXPECT_NEAR(meter.takePeakDecibels(), 20 * std::log10(0.25), 1e-6);
  EXPECT_EQ(meter.blockCount(), 4);
}

TEST(CameraPreviewSinkTest, KeepsTheNewestPictureAndLetsGoOfTheOlderOnes) {
  CameraPreviewSink preview;
  EXPECT_FALSE(preview.latest());
  auto first = std::make_shared<std::vector<std::uint8_t>>(test::solidPicture(4, 2, 0, 0, 255));
  const std::weak_ptr<std::vector<std::uint8_t>> firstBuffer = first;
  preview.writeVideoSample(SharedPicture{media::ImageView::bgra(first->data(), 4, 2, 16), std::move(first)},
                           10);
  const std::vector<std::uint8_t> second = test::solidPicture(4, 2, 0, 255, 0);
  preview.writeVideoSample(media::ImageView::bgra(second.data(), 4, 2, 16),
                           20);  // copied: `second` is the caller's

  EXPECT_TRUE(firstBuffer.expired());
  const auto latest = preview.latest();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->uptimeNs, 20);
  EXPECT_EQ(latest->picture.image.width, 4);
  EXPECT_NE(latest->picture.image.planes[0], second.data());
  EXPECT_EQ(latest->picture.image.planes[0][1], 255);  // green
  EXPECT_EQ(preview.pictureCount(), 2);
}

}  // namespace
}  // namespace korvane
