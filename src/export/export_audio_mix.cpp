#include "export/export_audio_mix.h"

#include <exception>
#include <new>

namespace korvane::exporting {

media::Result<ExportAudioMix> ExportAudioMix::create(std::shared_ptr<const render::RenderState> state,
                                                     ExportAudioOptions options) noexcept {
  try {
    if (!state) return media::Error{"No project to export"};
    if (options.sampleRate < 8000 || options.sampleRate > 192000)
      return media::Error{"Invalid audio sample rate " + std::to_string(options.sampleRate)};
    media::Result<ExportAudioPlan> plan = planExportAudio(*state, options);
    if (!plan) return plan.error();
    ExportAudioMix mix;
    mix.state_ = std::move(state);
    mix.plan_ = std::move(plan.value());
    mix.hasAudio_ = mix.plan_.hasAudio;
    mix.timeline_ = render::OutputTimeline(*mix.state_, mix.plan_.sourceDuration);
    // The reader gets its own copy of the composition; the plan keeps one to show.
    mix.reader_ = std::make_unique<AudioMixReader>(mix.plan_.composition, mix.timeline_, options.sampleRate,
                                                   options.blockFrames);
    return mix;
  } catch (const std::bad_alloc&) {
    return media::Error{"Out of memory while preparing the audio"};
  } catch (const std::exception& e) {
    return media::Error{std::string("Preparing the audio failed: ") + e.what()};
  }
}

ExportAudioMix::ExportAudioMix(ExportAudioMix&&) noexcept = default;
ExportAudioMix& ExportAudioMix::operator=(ExportAudioMix&&) noexcept = default;
ExportAudioMix::~ExportAudioMix() = default;

int ExportAudioMix::sampleRate() const {
  return reader_->sampleRate();
}
std::int64_t ExportAudioMix::totalFrames() const {
  return reader_->totalFrames();
}

media::Result<bool> ExportAudioMix::next(AudioBlock& block) noexcept {
  try {
    return reader_->next(block);
  } catch (const std::bad_alloc&) {
    return media::Error{"Out of memory while mixing the audio"};
  } catch (const std::exception& e) {
    return media::Error{std::string("Mixing the audio failed: ") + e.what()};
  }
}

}  // namespace korvane::exporting
