#include "analysis/waveform_data.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <limits>

#include "support/media_fixtures.h"
#include "support/media_qt_app.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using test::TempDir;

TEST(WaveformExtract, PeaksPerBucketNormalisedToTheLoudest) {
  TempDir dir;
  // A full-scale 1 kHz sine for exactly 1.0 s.
  ASSERT_TRUE(test::writeWav(dir / "sine.wav", 44100, 1, test::sineS16(44100, 44100, 1000, 1.0)));
  const std::vector<float> peaks = WaveformData::extract(dir / "sine.wav", 100);
  ASSERT_EQ(peaks.size(), 100u);
  for (const float value : peaks) EXPECT_GT(value, 0.99f);
  EXPECT_EQ(*std::max_element(peaks.begin(), peaks.end()), 1.0f);

  // −32 768 counts as exactly 1.0, so the half-scale bucket comes out at 0.5.
  std::vector<std::int16_t> extremes(882, 0);
  extremes[100] = -32768;
  extremes[500] = 16384;
  ASSERT_TRUE(test::writeWav(dir / "extremes.wav", 44100, 1, extremes));
  EXPECT_EQ(WaveformData::extract(dir / "extremes.wav", 100), (std::vector<float>{1.0f, 0.5f}));

  // Silence stays zero (the loudest is taken as at least 0.0001).
  ASSERT_TRUE(test::writeWav(dir / "silence.wav", 44100, 1, std::vector<std::int16_t>(44100, 0)));
  EXPECT_EQ(WaveformData::extract(dir / "silence.wav", 100), std::vector<float>(100, 0.0f));
  // Very quiet audio is not blown up to full scale.
  ASSERT_TRUE(test::writeWav(dir / "quiet.wav", 44100, 1, std::vector<std::int16_t>(441, 1)));
  const std::vector<float> quiet = WaveformData::extract(dir / "quiet.wav", 100);
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_NEAR(quiet[0], (1 / 32768.0) / 0.0001, 1e-4);
}

TEST(WaveformExtract, BucketCountsFollowTheRate) {
  TempDir dir;
  ASSERT_TRUE(test::writeWav(dir / "one.wav", 44100, 1, test::sineS16(44100, 44100, 440, 0.5)));
  // 1.005 s: 100 full buckets and a short one of 221 samples.
  ASSERT_TRUE(test::writeWav(dir / "longer.wav", 44100, 1, test::sineS16(44100, 44321, 440, 0.5)));
  EXPECT_EQ(WaveformData::extract(dir / "longer.wav", 100).size(), 101u);

  const struct {
    double rate;
    std::size_t count;
  } cases[] = {{100, 100},
               {50, 50},
               {30, 30},
               {44100, 44100},
               {44101, 0},
               {0, 0},
               {-5, 0},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& c : cases)
    EXPECT_EQ(WaveformData::extract(dir / "one.wav", c.rate).size(), c.count) << c.rate;

  EXPECT_TRUE(WaveformData::extract(dir / "missing.wav", 100).empty());
  test::MovieSpec spec;
  spec.frames = 5;
  ASSERT_EQ(test::writeIndexedMovie(dir / "video-only.mp4", spec), "");
  EXPECT_TRUE(WaveformData::extract(dir / "video-only.mp4", 100).empty());
}

class WaveformDataTest : public ::testing::Test {
 protected:
  void SetUp() override { test::coreApplication(); }
  // Lets every started extraction finish and delivers its result.
  static void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
};

TEST_F(WaveformDataTest, LoadsInTheBackgroundAndPublishesOnTheMainThread) {
  TempDir dir;
  ASSERT_TRUE(test::writeWav(dir / "voice.wav", 44100, 1, test::sineS16(44100, 22050, 300, 0.8)));
  WaveformData waveform(dir / "voice.wav");
  EXPECT_EQ(waveform.samplesPerSecond(), 100);
  int samplesSignals = 0, loadedSignals = 0;
  bool sawSamplesWhenLoaded = false;
  QObject::connect(&waveform, &WaveformData::samplesChanged, [&] {
    ++samplesSignals;
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
  });
  QObject::connect(&waveform, &WaveformData::isLoadedChanged, [&] {
    ++loadedSignals;
    sawSamplesWhenLoaded = waveform.samples().size() == 50;
  });

  // Two loads before the first finishes: both publish the same list, which notifies once.
  waveform.load();
  waveform.load();
  EXPECT_FALSE(waveform.isLoaded());
  settle();
  EXPECT_TRUE(waveform.isLoaded());
  EXPECT_EQ(waveform.samples().size(), 50u);
  EXPECT_TRUE(sawSamplesWhenLoaded);
  EXPECT_EQ(samplesSignals, 1);
  EXPECT_EQ(loadedSignals, 1);

  waveform.load();  // loaded already: nothing starts
  settle();
  EXPECT_EQ(samplesSignals, 1);
}

TEST_F(WaveformDataTest, FailuresLoadEmptyAndDeletedWaveformsAreSkipped) {
  TempDir dir;
  WaveformData missing(dir / "missing.m4a");
  int samplesSignals = 0;
  QObject::connect(&missing, &WaveformData::samplesChanged, [&] { ++samplesSignals; });
  missing.load();
  settle();
  EXPECT_TRUE(missing.isLoaded());
  EXPECT_TRUE(missing.samples().empty());
  EXPECT_EQ(samplesSignals, 0);

  ASSERT_TRUE(test::writeWav(dir / "voice.wav", 44100, 1, test::sineS16(44100, 44100, 300, 0.8)));
  auto* gone = new WaveformData(dir / "voice.wav");
  gone->load();
  delete gone;
  settle();  // the result finds no waveform and is dropped
}

}  // namespace
}  // namespace korvane
