// Audio files whose headers lie (a length of 136 years, a rate of 1 Hz,
// billions of samples) must cost the readers no more than the audio they
// really hold: no crash, no allocation sized from the claim.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "analysis/auto_duck_rms.h"
#include "analysis/waveform_data.h"
#include "model/ducking.h"
#include "platform/media/media_info.h"
#include "platform/media/movie_writer.h"
#include "support/damaged_media.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// One second of AAC in an .m4a, written by our own writer.
void writeM4a(const fs::path& file) {
  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{48000, 1, 64000};
  auto writer = media::MovieWriter::create(file, settings);
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  const auto samples = test::sineS16(48000, 48000, 440, 0.5);
  ASSERT_TRUE(writer->appendAudio(std::span<const std::int16_t>(samples)).ok());
  ASSERT_TRUE(writer->finish().ok());
}

void writeWav(const fs::path& file) {
  ASSERT_TRUE(test::writeWav(file, 48000, 1, test::sineS16(48000, 48000, 440, 0.5)));
}

// The process's peak resident memory so far, in MB.
long peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

TEST(LyingHeaders, CostNoMoreThanTheAudioTheFileHolds) {
  const struct {
    const char* name;
    const char* fileName;
    std::function<void(const fs::path&)> make;
    bool refused;  // the audio cannot be read at all: empty waveform and curve
  } cases[] = {
      {"m4a claiming 2³² − 1 s at timescale 1", "endless.m4a",
       [](const fs::path& f) {
         writeM4a(f);
         ASSERT_TRUE(test::claimEndlessDuration(f));
       },
       false},
      {"WAV claiming 1 Hz", "slow.wav",
       [](const fs::path& f) {
         writeWav(f);
         ASSERT_TRUE(test::claimWavRate(f, 1));
       },
       true},
      {"WAV claiming 4 GB of samples", "long.wav",
       [](const fs::path& f) {
         writeWav(f);
         ASSERT_TRUE(test::claimWavDataSize(f));
       },
       false},
      {"m4a whose index claims 45 million samples in one chunk", "index.m4a",
       [](const fs::path& f) {
         writeM4a(f);
         ASSERT_TRUE(test::damageSampleIndex(f));
       },
       false},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.fileName;
    c.make(file);
    const long before = peakMegabytes();

    const media::Result<media::MediaInfo> info = media::probe(file);
    const std::vector<float> waveform = WaveformData::extract(file, 100);
    const std::vector<float> curve = AutoDuckEngine::computeRMS(file);

    if (info && info->duration) {
      EXPECT_GT(info->duration->seconds(), 0);
    }
    if (c.refused) {
      EXPECT_TRUE(waveform.empty()) << waveform.size();
      EXPECT_TRUE(curve.empty()) << curve.size();
    } else {
      // A second of audio: a hundred waveform buckets; a curve no longer
      // than a day whatever the claim.
      EXPECT_LE(waveform.size(), 101u);
      EXPECT_LE(curve.size(), AutoDuckEngine::kMaxCurveLength);
    }
    EXPECT_LT(peakMegabytes() - before, 200) << "MB more at the peak";
  }
}

}  // namespace
}  // namespace korvane
