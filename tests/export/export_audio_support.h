#pragma once

// Sound files made by the tests and measurements of the mixed output.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include "export/export_audio_mix.h"
#include "platform/media/wav_writer.h"

namespace korvane::exporting::test {

// A float WAV of `seconds` holding a sine of `frequency` Hz and peak
// `amplitude` within [from, to) and silence elsewhere, in every channel.
inline void writeTone(const std::filesystem::path& path, int rate, int channels, double seconds,
                      double frequency, double amplitude, double from = 0.0, double to = 1e9) {
  const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double v = t >= from && t < to ? amplitude * std::sin(2 * std::numbers::pi * frequency * t) : 0.0;
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(v);
  }
  auto writer = media::WavWriter::create(path, {rate, channels, media::SampleFormat::float32});
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->append(std::span<const float>(samples)));
  ASSERT_TRUE(writer->finish());
}

// Everything the mix hands out, interleaved stereo.
struct Mixed {
  std::vector<float> samples;
  int rate = 48000;
  bool hasAudio = false;
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }

  // RMS of one channel over [from, to) seconds.
  double rms(double from, double to, int channel = 0) const {
    const auto a = std::max<std::int64_t>(0, std::llround(from * rate));
    const auto b = std::min<std::int64_t>(frames(), std::llround(to * rate));
    double sum = 0;
    for (std::int64_t i = a; i < b; ++i) {
      const double v = samples[static_cast<std::size_t>(i * 2 + channel)];
      sum += v * v;
    }
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
  }
  // Frequency from the upward zero crossings over [from, to) seconds.
  double frequency(double from, double to) const {
    const auto a = std::llround(from * rate);
    const auto b = std::min<std::int64_t>(frames(), std::llround(to * rate));
    int crossings = 0;
    for (std::int64_t i = a + 1; i < b; ++i)
      if (samples[static_cast<std::size_t>((i - 1) * 2)] < 0 && samples[static_cast<std::size_t>(i * 2)] >= 0)
        ++crossings;
    return crossings / (static_cast<double>(b - a) / rate);
  }
};

inline Mixed mixAll(const render::RenderState& state, ExportAudioOptions options = {}) {
  if (!options.typingSampleFiles) options.typingSampleFiles = std::vector<std::filesystem::path>{};
  Mixed out;
  out.rate = options.sampleRate;
  auto mix = ExportAudioMix::create(std::make_shared<const render::RenderState>(state), options);
  EXPECT_TRUE(mix) << (mix ? "" : mix.error().message);
  if (!mix) return out;
  out.hasAudio = mix->hasAudio();
  AudioBlock block;
  std::int64_t expectedStart = 0;
  for (;;) {
    media::Result<bool> more = mix->next(block);
    EXPECT_TRUE(more);
    if (!more || !*more) break;
    EXPECT_EQ(block.startFrame, expectedStart);
    EXPECT_EQ(block.time, (MediaTime{expectedStart, options.sampleRate}));
    expectedStart += block.frameCount;
    out.samples.insert(out.samples.end(), block.samples.begin(), block.samples.end());
  }
  EXPECT_EQ(out.frames(), mix->totalFrames());
  return out;
}

}  // namespace korvane::exporting::test
