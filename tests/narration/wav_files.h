#pragma once

// WAV files for the narration tests, written and read with libsndfile.

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvane::test {

// Interleaved float frames of `channels` channels.
inline void writeWav(const std::filesystem::path& file, const std::vector<float>& frames, int rate,
                     int channels = 1) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* handle = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!handle) throw std::runtime_error("cannot write " + file.string());
  sf_writef_float(handle, frames.data(),
                  static_cast<sf_count_t>(frames.size() / static_cast<std::size_t>(channels)));
  sf_close(handle);
}

struct Wav {
  std::vector<float> samples;  // first channel
  int rate = 0;
  int channels = 0;
};

inline Wav readWav(const std::filesystem::path& file) {
  SF_INFO info{};
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
  if (!handle) throw std::runtime_error("cannot read " + file.string());
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(handle, frames.data(), info.frames);
  sf_close(handle);
  Wav wav{{}, info.samplerate, info.channels};
  for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels))
    wav.samples.push_back(frames[i]);
  return wav;
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 0, 1, 2, … scaled: every sample tells where it came from.
inline std::vector<float> ramp(std::size_t length, float start = 0.0f, float step = 1.0f) {
  std::vector<float> samples(length);
  for (std::size_t i = 0; i < length; ++i) samples[i] = start + step * static_cast<float>(i);
  return samples;
}

}  // namespace korvane::test
