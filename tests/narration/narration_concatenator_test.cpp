#include "narration/narration_concatenator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/temp_dir.h"
#include "wav_files.h"

namespace korvane::narration {
namespace {

namespace fs = std::filesystem;
using test::ramp;
using test::readBytes;
using test::readWav;
using test::TempDir;
using test::writeWav;

// At 1000 Hz a millisecond is a sample.
constexpr int kRate = 1000;

struct Chunks {
  TempDir dir;
  std::vector<fs::path> files;
  fs::path output = dir / "narration.wav";

  explicit Chunks(const std::vector<std::vector<float>>& chunks) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      files.push_back(dir / ("chunk" + std::to_string(i) + ".wav"));
      writeWav(files.back(), chunks[i], kRate);
    }
  }
  std::vector<float> join(int gapMS, int crossfadeMS) {
    NarrationConcatenator::concatenate(files, output, gapMS, crossfadeMS);
    const test::Wav wav = readWav(output);
    EXPECT_EQ(wav.rate, kRate);
    EXPECT_EQ(wav.channels, 1);
    return wav.samples;
  }
};

float fadeIn(std::size_t k, std::size_t n) {
  return std::sin(static_cast<float>(k + 1) / static_cast<float>(n + 1) * 1.5707963f);
}
float fadeOut(std::size_t k, std::size_t n) {
  return std::cos(static_cast<float>(k + 1) / static_cast<float>(n + 1) * 1.5707963f);
}

TEST(NarrationConcatenator, OneChunkIsCopiedByteForByte) {
  Chunks c({ramp(300)});
  NarrationConcatenator::concatenate(c.files, c.output, 50, 25);
  EXPECT_EQ(readBytes(c.output), readBytes(c.files[0]));
}

TEST(NarrationConcatenator, TheFirstJoinOverlapsAndLaterOnesFollowAGap) {
  const std::vector<float> a = ramp(100, 1000.0f), b = ramp(80, -1.0f, -1.0f), c = ramp(60, 5000.0f);
  Chunks chunks({a, b, c});
  const std::vector<float> out = chunks.join(50, 25);
  const std::size_t n = 25, g = 50;
  ASSERT_EQ(out.size(), a.size() + b.size() + c.size() - 2 * n + g);

  // Chunk 0, then chunk 1 mixed into its last n samples with no silence.
  for (std::size_t i = 0; i < a.size() - n; ++i) EXPECT_EQ(out[i], a[i]) << i;
  for (std::size_t k = 0; k < n; ++k)
    EXPECT_FLOAT_EQ(out[a.size() - n + k], b[k] * fadeIn(k, n) + a[a.size() - n + k] * fadeOut(k, n)) << k;
  const std::size_t bEnd = a.size() + b.size() - n;
  for (std::size_t i = n; i < b.size(); ++i) EXPECT_EQ(out[a.size() - n + i], b[i]) << i;
  // Then g − n samples of silence and chunk 2 fading in over the silence's last n samples.
  for (std::size_t i = bEnd; i < bEnd + g - n; ++i) EXPECT_EQ(out[i], 0.0f) << i;
  for (std::size_t k = 0; k < n; ++k) EXPECT_FLOAT_EQ(out[bEnd + g - n + k], c[k] * fadeIn(k, n)) << k;
  for (std::size_t i = n; i < c.size(); ++i) EXPECT_EQ(out[bEnd + g - n + i], c[i]) << i;
}

TEST(NarrationConcatenator, LengthsOfShortAndEmptyChunksAndZeroOrNegativeTimes) {
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
    int gapMS, crossfadeMS;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"two chunks overlap, no silence", {100, 80}, 50, 25, 155},
      {"a chunk shorter than the fade limits the overlap",
       {100, 10, 100},
       50,
       25,
       100 + 10 - 10 + 50 + 100 - 25},
      {"an empty chunk adds nothing and overlaps nothing", {100, 0, 100}, 50, 25, 100 + 50 + 100 - 25},
      {"no gap, no fade: appended whole", {100, 80, 60}, 0, 0, 240},
      {"negative times count as 0", {100, 80, 60}, -50, -25, 240},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<float>> audio;
    for (const std::size_t length : c.lengths) audio.push_back(ramp(length, 1.0f));
    Chunks chunks(audio);
    EXPECT_EQ(chunks.join(c.gapMS, c.crossfadeMS).size(), c.expected) << c.name;
  }
  Chunks whole({ramp(100, 1.0f), ramp(80, 200.0f)});
  std::vector<float> expected = ramp(100, 1.0f);
  for (const float v : ramp(80, 200.0f)) expected.push_back(v);
  EXPECT_EQ(whole.join(0, 0), expected);
}

TEST(NarrationConcatenator, OnlyTheFirstChannelIsTaken) {
  TempDir dir;
  std::vector<float> stereo;
  for (int i = 0; i < 50; ++i) stereo.insert(stereo.end(), {static_cast<float>(i), -9.0f});
  writeWav(dir / "a.wav", stereo, kRate, 2);
  writeWav(dir / "b.wav", ramp(50, 100.0f), kRate);
  NarrationConcatenator::concatenate({dir / "a.wav", dir / "b.wav"}, dir / "out.wav", 0, 0);
  const test::Wav out = readWav(dir / "out.wav");
  EXPECT_EQ(out.channels, 1);
  EXPECT_EQ(std::vector<float>(out.samples.begin(), out.samples.begin() + 50), ramp(50));
}

TEST(NarrationConcatenator, FailuresLeaveThePreviousFileAndNoTemporaryOne) {
  TempDir dir;
  const fs::path output = dir / "narration.wav";
  writeWav(output, ramp(10), kRate);
  const std::string before = readBytes(output);
  writeWav(dir / "a.wav", ramp(100), kRate);
  writeWav(dir / "fast.wav", ramp(100), 2 * kRate);
  test::writeWav(dir / "b.wav", ramp(100), kRate);
  { std::ofstream(dir / "broken.wav") << "not audio"; }

  const auto failure = [&](const std::vector<fs::path>& chunks) {
    try {
      NarrationConcatenator::concatenate(chunks, output, 50, 25);
    } catch (const ConcatenationError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(failure({}), "no chunks to concatenate");
  EXPECT_EQ(failure({dir / "a.wav", dir / "fast.wav"}),
            "chunk 1 has a sample rate of 2000 Hz, the first 1000 Hz");
  EXPECT_NE(failure({dir / "a.wav", dir / "broken.wav"}).find("cannot read broken.wav"), std::string::npos);
  EXPECT_NE(failure({dir / "missing.wav"}).find("cannot copy missing.wav"), std::string::npos);
  EXPECT_EQ(readBytes(output), before);

  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 5u) << "no temporary file is left";
}

}  // namespace
}  // namespace korvane::narration
