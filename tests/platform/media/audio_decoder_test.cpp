#include <gtest/gtest.h>

#include "platform/media/audio_decoder.h"
#include "support/damaged_media.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::media {
namespace {

using test::TempDir;

// Every sample of the file in the given format, interleaved.
template <class Sample>
std::vector<Sample> decodeAll(AudioDecoder& decoder) {
  std::vector<Sample> all;
  AudioBuffer buffer;
  for (;;) {
    Result<bool> more = decoder.read(buffer);
    EXPECT_TRUE(more) << (more ? "" : more.error().message);
    if (!more || !*more) break;
    EXPECT_EQ(buffer.time.value * decoder.format().channels, static_cast<std::int64_t>(all.size()));
    if constexpr (std::is_same_v<Sample, float>)
      all.insert(all.end(), buffer.float32.begin(), buffer.float32.end());
    else
      all.insert(all.end(), buffer.int16.begin(), buffer.int16.end());
  }
  return all;
}

std::vector<std::int16_t> ramp(int frames) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 30000 - 15000);
  return samples;
}

TEST(AudioDecoder, SameFormatIsSampleExactAndSeeksExactly) {
  TempDir dir;
  const std::vector<std::int16_t> samples = ramp(44100);
  ASSERT_TRUE(test::writeWav(dir / "ramp.wav", 44100, 1, samples));

  auto decoder = AudioDecoder::open(dir / "ramp.wav", {44100, 1, SampleFormat::int16});
  ASSERT_TRUE(decoder) << decoder.error().message;
  EXPECT_EQ(decodeAll<std::int16_t>(*decoder), samples);

  ASSERT_TRUE(decoder->seek(0.5));
  AudioBuffer buffer;
  ASSERT_TRUE(*decoder->read(buffer));
  EXPECT_EQ(buffer.time, (MediaTime{22050, 44100}));
  EXPECT_EQ(buffer.int16.front(), samples[22050]);

  ASSERT_TRUE(decoder->seek(0.0));
  EXPECT_EQ(decodeAll<std::int16_t>(*decoder), samples);
}

TEST(AudioDecoder, ConvertsRateAndChannels) {
  TempDir dir;
  // Mono → stereo: both channels carry the sample at full level.
  const std::vector<float> mono(4800, 0.25f);
  ASSERT_TRUE(test::writeFloatWav(dir / "mono.wav", 48000, 1, mono));
  auto upmix = AudioDecoder::open(dir / "mono.wav", {48000, 2, SampleFormat::float32});
  ASSERT_TRUE(upmix);
  const std::vector<float> stereo = decodeAll<float>(*upmix);
  ASSERT_EQ(stereo.size(), 9600u);
  EXPECT_FLOAT_EQ(stereo[1000], 0.25f);
  EXPECT_FLOAT_EQ(stereo[1001], 0.25f);

  // Stereo → mono averages the two sides.
  std::vector<float> pairs;
  for (int i = 0; i < 4800; ++i) pairs.insert(pairs.end(), {0.4f, 0.2f});
  ASSERT_TRUE(test::writeFloatWav(dir / "stereo.wav", 48000, 2, pairs));
  auto downmix = AudioDecoder::open(dir / "stereo.wav", {48000, 1, SampleFormat::float32});
  ASSERT_TRUE(downmix);
  const std::vector<float> averaged = decodeAll<float>(*downmix);
  ASSERT_EQ(averaged.size(), 4800u);
  EXPECT_NEAR(averaged[2000], 0.3f, 1e-6);

  // 48 kHz → 44.1 kHz: the length follows the rate, including the resampler's tail.
  auto resampled = AudioDecoder::open(dir / "mono.wav", {44100, 1, SampleFormat::int16});
  ASSERT_TRUE(resampled);
  EXPECT_NEAR(static_cast<double>(decodeAll<std::int16_t>(*resampled).size()), 4410.0, 2.0);
}

TEST(AudioDecoder, RefusesWhatItCannotDecode) {
  TempDir dir;
  test::MovieSpec spec;
  spec.frames = 3;
  ASSERT_EQ(test::writeIndexedMovie(dir / "silent.mp4", spec), "");
  auto noAudio = AudioDecoder::open(dir / "silent.mp4", {});
  ASSERT_FALSE(noAudio);
  EXPECT_NE(noAudio.error().message.find("has no audio track"), std::string::npos);
  EXPECT_FALSE(AudioDecoder::open(dir / "missing.wav", {}));
  EXPECT_FALSE(AudioDecoder::open(dir / "silent.mp4", {48000, 6, SampleFormat::float32}));
}

TEST(AudioDecoder, ReadsSourceRatesOf1To768KilohertzInBoundedBlocks) {
  TempDir dir;
  const struct {
    std::uint32_t rate;
    bool read;
  } cases[] = {{1, false}, {999, false}, {1000, true}, {768000, true}, {768001, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // 0.1 s at 8 kHz, written as such and then claimed to be at another rate.
    const auto file = dir / ("at-" + std::to_string(c.rate) + ".wav");
    ASSERT_TRUE(test::writeWav(file, 8000, 1, ramp(800)));
    ASSERT_TRUE(test::claimWavRate(file, c.rate));
    auto decoder = AudioDecoder::open(file, {384000, 2, SampleFormat::float32});
    ASSERT_EQ(decoder.ok(), c.read) << (decoder ? "" : decoder.error().message);
    if (!decoder) {
      EXPECT_NE(decoder.error().message.find(std::to_string(c.rate) + " Hz"), std::string::npos)
          << decoder.error().message;
      continue;
    }
    std::int64_t frames = 0;
    AudioBuffer buffer;
    while (true) {
      Result<bool> more = decoder->read(buffer);
      ASSERT_TRUE(more) << more.error().message;
      if (!*more) break;
      EXPECT_LE(buffer.frameCount, 65536);
      frames += buffer.frameCount;
    }
    // 800 samples at the claimed rate, at 384 kHz (the resampler's edges give or take a little).
    EXPECT_NEAR(static_cast<double>(frames), 800.0 * 384000 / c.rate, 800.0 * 384000 / c.rate * 0.01 + 64);
  }
}

}  // namespace
}  // namespace korvane::media
