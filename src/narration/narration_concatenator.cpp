#include "narration/narration_concatenator.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>

namespace korvane::narration {

namespace fs = std::filesystem;

namespace {

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

std::string describe(const fs::path& file, SNDFILE* handle) {
  return file.filename().string() + ": " + sf_strerror(handle);
}

// A file name in the output's folder that no other run uses.
fs::path temporaryBeside(const fs::path& output) {
  static std::atomic<unsigned> counter = 0;
  return output.parent_path() / ("." + output.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(++counter) + ".tmp");
}

void writeMono(const std::vector<float>& samples, int sampleRate, const fs::path& file) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SndFilePtr handle(sf_open(file.c_str(), SFM_WRITE, &info));
  if (!handle) throw ConcatenationError("cannot write " + describe(file, nullptr));
  const auto count = static_cast<sf_count_t>(samples.size());
  if (count > 0 && sf_writef_float(handle.get(), samples.data(), count) != count)
    throw ConcatenationError("cannot write " + describe(file, handle.get()));
  if (sf_close(handle.release()) != 0) throw ConcatenationError("cannot finish " + file.filename().string());
}

// Renames the finished temporary file over the output, or removes it when anything failed.
template <class Write>
void writeThroughTemporary(const fs::path& output, Write write) {
  const fs::path temporary = temporaryBeside(output);
  try {
    write(temporary);
    std::error_code error;
    fs::rename(temporary, output, error);
    if (error)
      throw ConcatenationError("cannot replace " + output.filename().string() + ": " + error.message());
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

}  // namespace

NarrationConcatenator::Mono NarrationConcatenator::readMono(const fs::path& file) {
  SF_INFO info{};
  SndFilePtr handle(sf_open(file.c_str(), SFM_READ, &info));
  if (!handle) throw ConcatenationError("cannot read " + describe(file, nullptr));
  Mono mono;
  mono.sampleRate = info.samplerate;
  if (info.frames <= 0 || info.channels <= 0) return mono;
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(handle.get(), frames.data(), info.frames);
  if (read < 0) throw ConcatenationError("cannot read " + describe(file, handle.get()));
  mono.samples.resize(static_cast<std::size_t>(read));
  for (std::size_t i = 0; i < mono.samples.size(); ++i)
    mono.samples[i] = frames[i * static_cast<std::size_t>(info.channels)];
  return mono;
}

void NarrationConcatenator::concatenate(const std::vector<fs::path>& chunks, const fs::path& output,
                                        int gapMS, int crossfadeMS) {
  if (chunks.empty()) throw ConcatenationError("no chunks to concatenate");
  if (chunks.size() == 1) {
    writeThroughTemporary(output, [&](const fs::path& temporary) {
      std::error_code error;
      fs::copy_file(chunks.front(), temporary, fs::copy_options::overwrite_existing, error);
      if (error)
        throw ConcatenationError("cannot copy " + chunks.front().filename().string() + ": " +
                                 error.message());
    });
    return;
  }

  std::vector<std::vector<float>> audio;
  audio.reserve(chunks.size());
  int rate = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    Mono mono = readMono(chunks[i]);
    if (i == 0) rate = mono.sampleRate;
    if (mono.sampleRate != rate)
      throw ConcatenationError("chunk " + std::to_string(i) + " has a sample rate of " +
                               std::to_string(mono.sampleRate) + " Hz, the first " + std::to_string(rate) +
                               " Hz");
    audio.push_back(std::move(mono.samples));
  }
  const auto samplesOf = [&](int ms) {
    return static_cast<std::size_t>(std::max(0.0, std::trunc(std::max(ms, 0) / 1000.0 * rate)));
  };
  const std::size_t gap = samplesOf(gapMS);
  const std::size_t crossfade = samplesOf(crossfadeMS);

  std::size_t total = gap * audio.size();
  for (const auto& chunk : audio) total += chunk.size();
  std::vector<float> joined;
  joined.reserve(total);
  joined.insert(joined.end(), audio[0].begin(), audio[0].end());
  for (std::size_t i = 1; i < audio.size(); ++i) {
    const std::vector<float>& chunk = audio[i];
    const std::size_t length = joined.size();
    const std::size_t n = std::min({crossfade, length, chunk.size()});
    // Equal power, both curves without their end points.
    for (std::size_t k = 0; k < n; ++k) {
      const float t = static_cast<float>(k + 1) / static_cast<float>(n + 1) * 1.5707963f;
      float& out = joined[length - n + k];
      out = chunk[k] * std::sin(t) + out * std::cos(t);
    }
    joined.insert(joined.end(), chunk.begin() + static_cast<std::ptrdiff_t>(n), chunk.end());
    if (gap > 0 && i + 1 < audio.size()) joined.insert(joined.end(), gap, 0.0f);
  }
  writeThroughTemporary(output, [&](const fs::path& temporary) { writeMono(joined, rate, temporary); });
}

}  // namespace korvane::narration
