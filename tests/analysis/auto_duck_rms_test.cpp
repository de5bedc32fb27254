#include "analysis/auto_duck_rms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using test::TempDir;

TEST(AutoDuckRms, OneValuePerTenMillisecondsOfTheFile) {
  TempDir dir;
  // Exactly 1.0 s of a 0.5 sine whose period divides 10 ms: every value is 0.5 / √2.
  std::vector<float> sine(48000);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 400.0 * static_cast<double>(i) / 48000));
  ASSERT_TRUE(test::writeFloatWav(dir / "tone.wav", 48000, 1, sine));
  const std::vector<float> curve = AutoDuckEngine::computeRMS(dir / "tone.wav");
  ASSERT_EQ(curve.size(), 100u);
  for (const float value : curve) EXPECT_NEAR(value, 0.5 / std::sqrt(2.0), 1e-4);

  // 0.015 s: one full frame, then 240 samples averaged over their own length.
  std::vector<float> shortFile(480, 0.5f);
  shortFile.resize(720, 0.25f);
  ASSERT_TRUE(test::writeFloatWav(dir / "short.wav", 48000, 1, shortFile));
  const std::vector<float> shortCurve = AutoDuckEngine::computeRMS(dir / "short.wav");
  ASSERT_EQ(shortCurve.size(), 2u);
  EXPECT_FLOAT_EQ(shortCurve[0], 0.5f);
  EXPECT_FLOAT_EQ(shortCurve[1], 0.25f);

  // Any source format: 44.1 kHz stereo 16-bit is converted to 48 kHz mono first.
  std::vector<std::int16_t> stereo;
  for (const std::int16_t s : test::sineS16(44100, 44100, 400, 0.5)) stereo.insert(stereo.end(), {s, s});
  ASSERT_TRUE(test::writeWav(dir / "stereo.wav", 44100, 2, stereo));
  const std::vector<float> converted = AutoDuckEngine::computeRMS(dir / "stereo.wav");
  ASSERT_EQ(converted.size(), 100u);
  EXPECT_NEAR(converted[50], 0.5 / std::sqrt(2.0), 1e-3);
}

TEST(AutoDuckRms, UnreadableOrSilentFilesGiveEmptyOrFlatCurves) {
  TempDir dir;
  EXPECT_TRUE(AutoDuckEngine::computeRMS(dir / "missing.wav").empty());
  std::ofstream(dir / "garbage.wav") << "not a sound file";
  EXPECT_TRUE(AutoDuckEngine::computeRMS(dir / "garbage.wav").empty());
  ASSERT_TRUE(test::writeWav(dir / "empty.wav", 48000, 1, {}));
  EXPECT_TRUE(AutoDuckEngine::computeRMS(dir / "empty.wav").empty());
  test::MovieSpec spec;
  spec.frames = 5;
  ASSERT_EQ(test::writeIndexedMovie(dir / "video-only.mp4", spec), "");
  EXPECT_TRUE(AutoDuckEngine::computeRMS(dir / "video-only.mp4").empty());

  ASSERT_TRUE(test::writeWav(dir / "silence.wav", 48000, 1, std::vector<std::int16_t>(24000, 0)));
  EXPECT_EQ(AutoDuckEngine::computeRMS(dir / "silence.wav"), std::vector<float>(50, 0.0f));

  // The whole chain on an empty curve leaves the track at full level.
  const std::vector<float> none =
      AutoDuckEngine::envelope(AutoDuckEngine::computeRMS(dir / "missing.wav"), {});
  EXPECT_EQ(AutoDuckEngine::multiplier(none, 1.0), 1.0);
}

}  // namespace
}  // namespace korvane
