#pragma once

// Media files made by the tests themselves with our own writers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/media/movie_writer.h"
#include "platform/media/video_frame.h"
#include "platform/media/wav_writer.h"

namespace korvane::test {

// A frame whose index is painted as 10 vertical bars (bit 0 at the left),
// white for 1 and black for 0: robust against lossy compression.
inline constexpr int kIndexBits = 10;

inline void paintIndex(media::VideoFrame& frame, int width, int height, int index) {
  frame.allocate(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = frame.row(y);
    for (int x = 0; x < width; ++x) {
      const int bit = x * kIndexBits / width;
      const std::uint8_t value = ((index >> bit) & 1) ? 235 : 16;
      row[x * 4 + 0] = value;
      row[x * 4 + 1] = value;
      row[x * 4 + 2] = value;
      row[x * 4 + 3] = 255;
    }
  }
}

inline int readIndex(const media::VideoFrame& frame) {
  int index = 0;
  const int y = frame.height / 2;
  for (int bit = 0; bit < kIndexBits; ++bit) {
    const int x = (2 * bit + 1) * frame.width / (2 * kIndexBits);
    if (frame.row(y)[x * 4 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

struct MovieSpec {
  int width = 160;
  int height = 90;
  int frameRate = 30;
  int frames = 30;
  media::Container container = media::Container::mp4;
  bool fragmented = false;
  int rotation = 0;
  std::optional<media::AudioEncoding> audio;  // filled with a 440 Hz tone for the movie's length
  std::string preset = "ultrafast";
  bool sliced = false;  // each frame in slices, as the recorder writes it (zerolatency on 4 threads)
};

// Writes frames painted with their index at n / frameRate seconds. Returns
// an empty string on success, else the error.
inline std::string writeIndexedMovie(const std::filesystem::path& path, const MovieSpec& spec) {
  media::WriterSettings settings;
  settings.container = spec.container;
  settings.fragmented = spec.fragmented;
  media::VideoEncoding video;
  video.width = spec.width;
  video.height = spec.height;
  video.frameRate = spec.frameRate;
  video.preset = spec.preset;
  video.rotation = spec.rotation;
  if (spec.sliced) {
    video.lowLatency = true;
    video.threads = 4;
  }
  settings.video = video;
  settings.audio = spec.audio;
  auto writer = media::MovieWriter::create(path, settings);
  if (!writer) return writer.error().message;
  media::VideoFrame frame;
  for (int i = 0; i < spec.frames; ++i) {
    paintIndex(frame, spec.width, spec.height, i);
    const media::MediaTime time{static_cast<std::int64_t>(i) * 600 / spec.frameRate, 600};
    if (auto status = writer->appendVideo(media::ImageView::of(frame), time); !status)
      return status.error().message;
    if (spec.audio) {
      const int rate = spec.audio->sampleRate;
      const int channels = spec.audio->channels;
      const std::int64_t from = static_cast<std::int64_t>(i) * rate / spec.frameRate;
      const std::int64_t to = static_cast<std::int64_t>(i + 1) * rate / spec.frameRate;
      std::vector<float> samples;
      for (std::int64_t s = from; s < to; ++s)
        for (int c = 0; c < channels; ++c)
          samples.push_back(0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * s / rate)));
      if (auto status = writer->appendAudio(std::span<const float>(samples)); !status)
        return status.error().message;
    }
  }
  if (auto status = writer->finish(); !status) return status.error().message;
  return {};
}

// A 16-bit WAV file holding `samples` (interleaved).
inline bool writeWav(const std::filesystem::path& path, int sampleRate, int channels,
                     const std::vector<std::int16_t>& samples) {
  auto writer = media::WavWriter::create(path, {sampleRate, channels, media::SampleFormat::int16});
  if (!writer) return false;
  if (!writer->append(std::span<const std::int16_t>(samples))) return false;
  return bool(writer->finish());
}

inline bool writeFloatWav(const std::filesystem::path& path, int sampleRate, int channels,
                          const std::vector<float>& samples) {
  auto writer = media::WavWriter::create(path, {sampleRate, channels, media::SampleFormat::float32});
  if (!writer) return false;
  if (!writer->append(std::span<const float>(samples))) return false;
  return bool(writer->finish());
}

// A sine of `frequency` Hz and peak `amplitude` (0…1 of full scale), as 16-bit mono.
inline std::vector<std::int16_t> sineS16(int sampleRate, std::int64_t frames, double frequency,
                                         double amplitude) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
  for (std::int64_t i = 0; i < frames; ++i)
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
        std::lround(std::clamp(amplitude * std::sin(2 * std::numbers::pi * frequency * i / sampleRate), -1.0,
                               32767.0 / 32768.0) *
                    32768.0));
  return samples;
}

// Runs a shell command line (for the ffmpeg tool), quietly; true on exit code 0.
inline bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace korvane::test

namespace korvane::media {
// Printed by GoogleTest in failure messages.
inline void PrintTo(const MediaTime& time, std::ostream* out) {
  *out << time.value << "/" << time.timescale;
}
}  // namespace korvane::media
