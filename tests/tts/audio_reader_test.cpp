#include "tts/audio_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::tts {
namespace {

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float v : samples) p = std::max(p, std::fabs(v));
  return p;
}

// Interleaves two mono channels.
std::vector<std::int16_t> stereo(const std::vector<std::int16_t>& left,
                                 const std::vector<std::int16_t>& right) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < left.size(); ++i) {
    out.push_back(left[i]);
    out.push_back(right[i]);
  }
  return out;
}

TEST(AudioReader, ReadsTheFirstMaxSecondsAtTheRequestedRate) {
  test::TempDir dir;
  // 40 s at 48 kHz read at 24 kHz with 30 s at most: exactly 720,000 samples.
  const auto tone = test::sineS16(48000, 40 * 48000, 440, 0.5);
  ASSERT_TRUE(test::writeWav(dir / "long.wav", 48000, 1, tone));
  const std::vector<float> long30 = AudioReader::read(dir / "long.wav", 24000, 30);
  EXPECT_EQ(long30.size(), 720000u);
  EXPECT_NEAR(peak(long30), 0.5f, 0.02f);

  // A shorter file gives all of it, resampled.
  const auto second = test::sineS16(44100, 44100, 440, 0.5);
  ASSERT_TRUE(test::writeWav(dir / "short.wav", 44100, 1, second));
  const std::vector<float> short16 = AudioReader::read(dir / "short.wav", 16000, 30);
  EXPECT_NEAR(static_cast<double>(short16.size()), 16000.0, 2.0);

  // The same rate still passes through (mono float), sample for sample.
  const std::vector<float> same = AudioReader::read(dir / "short.wav", 44100, 0.5);
  ASSERT_EQ(same.size(), 22050u);
  EXPECT_NEAR(same[100], second[100] / 32768.0f, 1e-6f);
}

TEST(AudioReader, TakesTheFirstChannelWithoutMixing) {
  test::TempDir dir;
  const std::vector<std::int16_t> silence(16000, 0);
  const auto tone = test::sineS16(16000, 16000, 1000, 0.8);
  ASSERT_TRUE(test::writeWav(dir / "right.wav", 16000, 2, stereo(silence, tone)));
  ASSERT_TRUE(test::writeWav(dir / "left.wav", 16000, 2, stereo(tone, silence)));

  EXPECT_EQ(peak(AudioReader::read(dir / "right.wav", 16000, 30)), 0.0f);
  EXPECT_NEAR(peak(AudioReader::read(dir / "left.wav", 16000, 30)), 0.8f, 0.01f);  // not halved
}

TEST(AudioReader, EmptyFilesAndErrors) {
  test::TempDir dir;
  ASSERT_TRUE(test::writeWav(dir / "empty.wav", 16000, 1, {}));
  EXPECT_TRUE(AudioReader::read(dir / "empty.wav", 16000, 30).empty());

  std::ofstream(dir / "text.wav") << "this is not audio at all";
  for (const auto& file : {dir / "missing.wav", dir / "text.wav"}) {
    try {
      AudioReader::read(file, 16000, 30);
      ADD_FAILURE() << file << " was read";
    } catch (const AudioReadError& error) {
      EXPECT_EQ(error.kind(), AudioReadError::Kind::couldNotOpen);
      EXPECT_TRUE(std::string(error.what()).starts_with("couldn't open audio: ")) << error.what();
    }
  }

  // A length beyond 32-bit frame counts is refused, not attempted.
  ASSERT_TRUE(test::writeWav(dir / "one.wav", 16000, 1, std::vector<std::int16_t>(160, 0)));
  EXPECT_THROW(AudioReader::read(dir / "one.wav", 16000, 1e9), AudioReadError);
  EXPECT_THROW(AudioReader::read(dir / "one.wav", 16000, std::nan("")), AudioReadError);
  try {
    AudioReader::read(dir / "one.wav", 0, 30);
    ADD_FAILURE();
  } catch (const AudioReadError& error) {
    EXPECT_STREQ(error.what(), "couldn't initialize audio converter");
  }
}

}  // namespace
}  // namespace korvane::tts
