#pragma once

// What the room recording's tests share: solid pictures, reading back the movies and the
// sound files the recorders write, and the lines they log.

#include <sndfile.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/audio_decoder.h"
#include "platform/media/video_frame.h"
#include "platform/media/video_reader.h"
#include "room/track_recorder.h"
#include "support/pump_until.h"

namespace korvane::room::test {

// A BGRA picture of one colour.
struct SolidPicture {
  SolidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
      : width(width), height(height), pixels(static_cast<std::size_t>(width) * height * 4) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = b;
      pixels[i + 1] = g;
      pixels[i + 2] = r;
      pixels[i + 3] = 255;
    }
  }
  media::ImageView view() const { return media::ImageView::bgra(pixels.data(), width, height, width * 4); }
  int width, height;
  std::vector<std::uint8_t> pixels;
};

struct DecodedMovie {
  int width = 0, height = 0;
  std::vector<double> times;  // seconds
  std::vector<media::VideoFrame> frames;
  std::string error;
};

inline DecodedMovie decodeMovie(const std::filesystem::path& path) {
  DecodedMovie movie;
  auto reader = media::VideoReader::open(path);
  if (!reader) {
    movie.error = reader.error().message;
    return movie;
  }
  movie.width = reader->codedWidth();
  movie.height = reader->codedHeight();
  for (;;) {
    media::VideoFrame frame;
    auto more = reader->read(frame);
    if (!more) {
      movie.error = more.error().message;
      break;
    }
    if (!*more) break;
    movie.times.push_back(frame.time.seconds());
    movie.frames.push_back(std::move(frame));
  }
  return movie;
}

// The pixel (r, g, b) at (x, y) of a decoded frame.
struct Rgb {
  int r, g, b;
};
inline Rgb pixelAt(const media::VideoFrame& frame, int x, int y) {
  const std::uint8_t* p = frame.row(y) + x * 4;
  return {p[2], p[1], p[0]};
}

struct SoundFile {
  int format = 0;  // SF_FORMAT_*
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;  // interleaved
  std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};

// A sound file read through libsndfile (the CAF files of the recorders).
inline std::optional<SoundFile> readSoundFile(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return std::nullopt;
  SoundFile sound;
  sound.format = info.format;
  sound.sampleRate = info.samplerate;
  sound.channels = info.channels;
  sound.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_float(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

// Any sound file decoded by FFmpeg as mono float at `rate` (the converted .m4a files).
inline std::vector<float> decodeMono(const std::filesystem::path& path, int rate = 48000) {
  std::vector<float> samples;
  auto decoder = media::AudioDecoder::open(path, {rate, 1, media::SampleFormat::float32});
  if (!decoder) return samples;
  media::AudioBuffer buffer;
  while (true) {
    auto more = decoder->read(buffer);
    if (!more || !*more) break;
    samples.insert(samples.end(), buffer.float32.begin(), buffer.float32.end());
  }
  return samples;
}

inline double peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double most = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
    most = std::max(most, double(std::fabs(samples[i])));
  return most;
}

// Collects the lines a recorder or a controller logs (from any thread).
struct LogLines {
  Log log() {
    return [this](const std::string& line) {
      std::lock_guard guard(lock);
      lines.push_back(line);
    };
  }
  bool has(const std::string& line) const {
    std::lock_guard guard(lock);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool hasPrefix(const std::string& prefix) const {
    std::lock_guard guard(lock);
    for (const auto& line : lines)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
  mutable std::mutex lock;
  std::vector<std::string> lines;
};

using korvane::test::pumpUntil;

// Handles what is queued for the main thread now.
inline void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace korvane::room::test
