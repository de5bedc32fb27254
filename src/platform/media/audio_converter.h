#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/audio_format.h"
#include "platform/media/result.h"

namespace korvane::media {

// What a block of PCM handed to the converter is like.
struct PcmLayout {
  int sampleRate = 48000;
  int channels = 2;  // 1 to 64
  SampleFormat sampleFormat = SampleFormat::float32;
  bool interleaved = true;  // else planar: each channel's samples one after the other

  friend bool operator==(const PcmLayout&, const PcmLayout&) = default;
};

// Converts streamed PCM of one layout into interleaved float at another rate and channel
// count: mono goes to every channel at full level, more channels than wanted are mixed down.
// The resampler holds back a few samples, which flush() hands out at the end.
class AudioConverter {
 public:
  static Result<AudioConverter> create(const PcmLayout& from, int sampleRate, int channels);

  AudioConverter(AudioConverter&&) noexcept;
  AudioConverter& operator=(AudioConverter&&) noexcept;
  ~AudioConverter();

  // Appends the converted form of `frames` frames at `data` to `out`.
  Status convert(const void* data, std::int64_t frames, std::vector<float>& out);
  // Appends what the resampler still holds.
  Status flush(std::vector<float>& out);

  const PcmLayout& from() const;

 private:
  struct Impl;
  explicit AudioConverter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::media
