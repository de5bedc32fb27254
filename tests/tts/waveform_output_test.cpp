#include "tts/waveform_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"
#include "tts/audio_reader.h"
#include "tts/errors.h"

namespace korvane::tts {
namespace {

std::vector<char> bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

template <class T>
T at(const std::vector<char>& bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

float rms(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += double(v) * v;
  return static_cast<float>(std::sqrt(s / x.size()));
}

TEST(Loudness, GainToTheTargetWithALimit) {
  // −40 dB to −27 dB: a gain of about 4.47.
  std::vector<float> quiet(1000);
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = i % 2 ? 0.01f : -0.01f;
  const auto louder = normalizeLoudness(quiet, kNarrationLoudness);
  EXPECT_NEAR(louder[0] / quiet[0], 4.4668f, 1e-3f);
  EXPECT_NEAR(20 * std::log10(rms(louder)), -27.0f, 1e-3f);

  // −80 dB would need about 447: it gets 16.
  std::vector<float> faint(1000, 0.0001f);
  EXPECT_NEAR(normalizeLoudness(faint, kNarrationLoudness)[0], 0.0016f, 1e-7f);

  // Silence (RMS 1e−7) and nothing come back as they were.
  const std::vector<float> silent(100, 1e-7f);
  EXPECT_EQ(normalizeLoudness(silent, kNarrationLoudness), silent);
  EXPECT_TRUE(normalizeLoudness({}, kNarrationLoudness).empty());
}

TEST(Loudness, SoftClipBeyondFullScale) {
  // Loud samples among enough zeros for an RMS of −27 dB, so the gain is 1.
  std::vector<float> samples = {0.97f, 1.2f, -1.2f, 1.01f, -1.0f, 1.0f, 0.5f};
  double squares = 0;
  for (float v : samples) squares += double(v) * v;
  const double target = std::pow(10.0, -27.0 / 20.0);
  // Rounded down: the RMS stays just above the target, so the gain is just below 1 and ±1 are not clipped.
  samples.resize(static_cast<std::size_t>(std::floor(squares / (target * target))), 0.0f);
  const auto out = normalizeLoudness(samples, kNarrationLoudness);
  EXPECT_NEAR(out[0], 0.97f, 2e-4f);
  EXPECT_NEAR(out[1], 0.999995f, 2e-6f);
  EXPECT_NEAR(out[2], -0.999995f, 2e-6f);
  EXPECT_NEAR(out[3], 0.9917f, 2e-4f);
  EXPECT_NEAR(out[4], -1.0f, 2e-4f);
  EXPECT_NEAR(out[5], 1.0f, 2e-4f);
  for (float v : out) EXPECT_LE(std::fabs(v), 1.0f);
}

TEST(WavOutput, MonoFloatFileReplacedWhole) {
  test::TempDir dir;
  const auto file = dir / "chunk.wav";
  const std::vector<float> samples = {0.0f, 0.25f, -0.5f, 1.0f, -1.0f};
  std::ofstream(file) << "an older chunk";
  writeWav(samples, 24000.0, file);

  const auto bytes = bytesOf(file);
  ASSERT_EQ(bytes.size(), 44u + 4 * samples.size());
  EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
  EXPECT_EQ(std::string(bytes.data() + 8, 4), "WAVE");
  EXPECT_EQ(at<std::uint16_t>(bytes, 20), 3);  // IEEE float
  EXPECT_EQ(at<std::uint16_t>(bytes, 22), 1);  // mono
  EXPECT_EQ(at<std::uint32_t>(bytes, 24), 24000u);
  EXPECT_EQ(at<std::uint16_t>(bytes, 34), 32);
  EXPECT_EQ(at<std::uint32_t>(bytes, 40), 4 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(at<float>(bytes, 44 + 4 * i), samples[i]);
  // Our reader takes it back unchanged.
  EXPECT_EQ(AudioReader::read(file, 24000, 30), samples);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file left";
}

TEST(WavOutput, AFailedWriteKeepsThePreviousFile) {
  test::TempDir dir;
  const auto file = dir / "chunk.wav";
  writeWav(std::vector<float>{0.1f, 0.2f}, 24000, file);
  const auto before = bytesOf(file);

  try {
    writeWav({}, 24000, file);
    ADD_FAILURE() << "an empty list was written";
  } catch (const GeneratorError& error) {
    EXPECT_STREQ(error.what(), "TTS inference failed: no speech was generated");
  }
  EXPECT_EQ(bytesOf(file), before);

  // A destination that cannot be replaced (a folder with something in it) fails and leaves no
  // temporary file behind.
  std::filesystem::create_directories(dir / "busy.wav" / "inside");
  EXPECT_THROW(writeWav(std::vector<float>{0.1f}, 24000, dir / "busy.wav"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "busy.wav" / "inside"));
  EXPECT_THROW(writeWav(std::vector<float>{0.1f}, 24000, dir / "missing" / "chunk.wav"), std::runtime_error);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace korvane::tts
