#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/media_time.h"

namespace korvane::media {

enum class SampleFormat { float32, int16 };

// Interleaved linear PCM.
struct AudioFormat {
  int sampleRate = 48000;
  int channels = 2;  // 1 or 2
  SampleFormat sampleFormat = SampleFormat::float32;

  int bytesPerSample() const { return sampleFormat == SampleFormat::float32 ? 4 : 2; }
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// A block of decoded audio: `frameCount` frames of interleaved samples in
// `float32` or `int16` (whichever the format names), starting at `time`.
struct AudioBuffer {
  AudioFormat format;
  std::int64_t frameCount = 0;
  MediaTime time;  // in the sample rate's timescale
  std::vector<float> float32;
  std::vector<std::int16_t> int16;
};

}  // namespace korvane::media
