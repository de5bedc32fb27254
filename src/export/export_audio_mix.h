#pragma once

// ExportAudioMix: the exported sound of one RenderState, for the export's
// writer thread.
//
//   auto mix = ExportAudioMix::create(state, {.sampleRate = 48000, .includeMicAudio = true});
//   if (!mix) -> the export ends with mix.error().message
//   if (mix->hasAudio()) {
//     AudioBlock block;
//     while (true) {
//       media::Result<bool> more = mix->next(block);
//       if (!more) -> the export fails with more.error().message
//       if (!*more) break;
//       writer.appendAudio(block.samples, block.time);
//     }
//   }
//
// create() opens and measures the sources (export_audio_plan.h) and may take
// a moment; it runs on any thread and works only from the snapshot, which
// it keeps alive. hasAudio() tells whether the exported movie gets an audio
// track at all: true once a microphone, system-audio, music or
// background-music file took part, or a typing click was placed.
//
// The blocks are interleaved float stereo at the chosen rate, `blockFrames`
// frames each (the last one holds the rest), with times counted in samples
// from 0, and together exactly OutputTimeline::outputSample(output
// duration, rate) frames long: trimmed spans are cut, speed spans retimed at
// the same pitch, and the sound ends with the pictures. Without audio next()
// hands out silence of that length.
//
// Nothing here throws: every failure comes back as an Error with a message
// (running out of memory included). One thread at a time may use a mix.

#include <memory>

#include "export/audio_mix_reader.h"
#include "export/export_audio_plan.h"
#include "platform/media/result.h"
#include "render/render_state.h"

namespace korvane::exporting {

class ExportAudioMix {
 public:
  static media::Result<ExportAudioMix> create(std::shared_ptr<const render::RenderState> state,
                                              ExportAudioOptions options = {}) noexcept;

  ExportAudioMix(ExportAudioMix&&) noexcept;
  ExportAudioMix& operator=(ExportAudioMix&&) noexcept;
  ~ExportAudioMix();

  bool hasAudio() const { return hasAudio_; }
  int sampleRate() const;
  std::int64_t totalFrames() const;
  const render::OutputTimeline& timeline() const { return timeline_; }
  // What the set-up placed (tracks, their automation), for inspection.
  const ExportAudioPlan& plan() const { return plan_; }

  media::Result<bool> next(AudioBlock& block) noexcept;

 private:
  ExportAudioMix() = default;
  std::shared_ptr<const render::RenderState> state_;
  ExportAudioPlan plan_;
  render::OutputTimeline timeline_;
  std::unique_ptr<AudioMixReader> reader_;
  bool hasAudio_ = false;
};

}  // namespace korvane::exporting
