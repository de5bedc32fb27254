#pragma once

// AudioMixReader: decodes and mixes an AudioComposition into the exported
// sound, block by block.
//
// Every source is decoded with the media layer to float stereo at the
// output rate (mono at full level in both channels). A source that serves
// several segments (a key-click sample) is decoded once, into memory; every
// other segment streams from its own decoder, which reads on in order and
// seeks over long trimmed spans. Segments are found by binary search, so a
// track may hold thousands.
//
// The tracks are mixed on the recording's timeline, each at its volume
// automation (evaluated every 32 samples and interpolated between), and the
// sum is taken through the OutputTimeline: trimmed spans are left out and
// speed spans are played faster or slower at the same pitch. Each kept span
// yields exactly the samples between the rounded output times of its ends,
// so the sound stays in step with the pictures and ends with them. Only the
// final sum is clamped to ±1 (never wrapped).
//
// One thread at a time may use a reader.

#include <cstdint>
#include <memory>
#include <vector>

#include "export/audio_composition.h"
#include "platform/media/result.h"
#include "render/output_timeline.h"

namespace korvane::exporting {

// Interleaved float stereo of the exported sound.
struct AudioBlock {
  std::int64_t startFrame = 0;  // output sample index of the first frame
  MediaTime time;               // startFrame in the sample rate's timescale
  std::int64_t frameCount = 0;
  std::vector<float> samples;  // 2 × frameCount values within ±1
};

class AudioMixReader {
 public:
  AudioMixReader(AudioComposition composition, render::OutputTimeline timeline, int sampleRate,
                 int blockFrames);
  AudioMixReader(AudioMixReader&&) noexcept;
  AudioMixReader& operator=(AudioMixReader&&) noexcept;
  ~AudioMixReader();

  // Frames of the whole output: round(output duration × rate).
  std::int64_t totalFrames() const;
  int sampleRate() const;

  // The next block: blockFrames frames, the last one holding the rest. False
  // once everything was handed out. A source that cannot be opened, sought
  // or decoded, like any other failure (the tempo filter), is an error that
  // names the file: the sound is never silently left out.
  media::Result<bool> next(AudioBlock& block);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::exporting
