#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

#include "platform/media/audio_format.h"
#include "platform/media/result.h"

namespace korvane::media {

// Writes interleaved PCM to a WAV file (16-bit integer or 32-bit float, any
// channel count and rate). The header's sizes are filled in by finish(); a
// writer dropped unfinished, or cancelled, removes its file.
class WavWriter {
 public:
  static Result<WavWriter> create(const std::filesystem::path& path, AudioFormat format);

  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&& other) noexcept;
  ~WavWriter();

  // The span's type must match the format's sample format.
  Status append(std::span<const float> interleaved);
  Status append(std::span<const std::int16_t> interleaved);

  Status finish();
  void cancel();

 private:
  WavWriter() = default;
  Status write(const void* data, std::size_t bytes, std::size_t sampleCount, SampleFormat type);
  Status writeHeader();

  std::filesystem::path path_;
  AudioFormat format_;
  std::FILE* file_ = nullptr;
  std::uint64_t dataBytes_ = 0;
};

}  // namespace korvane::media
