#include "export/export_audio_source.h"

#include <algorithm>

#include "export/export_audio_mix.h"

namespace korvane::exporting {
namespace {

class MixAudio final : public ExportAudio {
 public:
  explicit MixAudio(ExportAudioMix mix) : mix_(std::move(mix)) {}
  media::Result<ExportAudioBlock> next() override {
    media::Result<bool> more = mix_.next(block_);
    if (!more) return more.error();
    if (!*more) return ExportAudioBlock{};
    return ExportAudioBlock{
        std::span<const float>(block_.samples.data(),
                               static_cast<std::size_t>(block_.frameCount) * kExportChannels),
        block_.startFrame};
  }

 private:
  ExportAudioMix mix_;
  AudioBlock block_;
};

}  // namespace

ExportAudioFactory exportAudioMix() {
  return [](const RenderSetup& setup) -> media::Result<std::unique_ptr<ExportAudio>> {
    ExportAudioOptions options;
    options.sampleRate = kExportSampleRate;
    options.includeMicAudio = setup.settings.includeMicAudio;
    options.sourceDuration = setup.videoDuration;
    options.blockFrames = 4096;
    media::Result<ExportAudioMix> mix = ExportAudioMix::create(setup.state, options);
    if (!mix) return mix.error();
    // Nothing sounds, or something took part but placed nothing in the
    // composition (a music region of no length): a movie without an audio
    // track.
    const auto& tracks = mix->plan().composition.tracks;
    const bool placed =
        std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return !t.segments.empty(); });
    if (!mix->hasAudio() || !placed) return std::unique_ptr<ExportAudio>();
    return std::unique_ptr<ExportAudio>(std::make_unique<MixAudio>(std::move(mix).value()));
  };
}

}  // namespace korvane::exporting
