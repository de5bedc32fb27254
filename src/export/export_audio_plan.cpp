#include "export/export_audio_plan.h"

#include <algorithm>
#include <cmath>

#include "codetyping/code_typing_burst_engine.h"
#include "codetyping/typing_sounds.h"
#include "codetyping/unicode_characters.h"
#include "platform/media/audio_decoder.h"

namespace korvane::exporting {

namespace {

constexpr float kClickVolumeFactor = 0.35f;
constexpr double kVolumeCap = 3.0;
constexpr double kGainRamp = 0.05;
constexpr double kGrid = 0.01;

MediaTime at600(double seconds) {
  return MediaTime::fromSeconds(seconds, 600);
}

const std::vector<float>* envelopeFor(const render::RenderState& state, const AudioTrackRef& ref) {
  const auto it = state.autoDuckEnvelopes->find(ref);
  if (it == state.autoDuckEnvelopes->end() || it->second.empty()) return nullptr;
  return &it->second;
}

float envelopeAt(const std::vector<float>& envelope, double t) {
  const double scaled = t * 100.0;
  std::size_t k = scaled > 0.0 ? static_cast<std::size_t>(std::min(scaled, 1e15)) : 0;
  return envelope[std::min(k, envelope.size() - 1)];
}

// What opening a file for its audio tells: its duration when it has audio.
struct Probe {
  bool opened = false;  // the file has an audio track
  std::optional<MediaTime> duration;
};

Probe probe(const std::filesystem::path& path, int sampleRate) {
  media::Result<media::AudioDecoder> decoder = media::AudioDecoder::open(path, {sampleRate, 2});
  if (!decoder) return {};
  return {true, decoder->duration()};
}

}  // namespace

VolumeAutomation gainAutomation(double baseVolume, bool muted,
                                const std::vector<AudioGainRegionModel>& gainRegions, double totalDuration,
                                const std::vector<float>* duckEnvelope) {
  VolumeAutomation automation;
  if (muted) {
    automation.setVolume(0.0f, at600(0));
    return automation;
  }
  if (duckEnvelope && !duckEnvelope->empty()) {
    if (!(totalDuration >= 0.0) || !std::isfinite(totalDuration)) totalDuration = 0.0;
    const auto n = static_cast<std::int64_t>(std::ceil(totalDuration / kGrid));
    for (std::int64_t i = 0; i <= n; ++i) {
      const double t = static_cast<double>(i) * kGrid;
      double g = baseVolume;
      for (const AudioGainRegionModel& r : gainRegions)
        if (r.startTime <= t && t < r.endTime) g *= r.gain;
      const double v = std::min(kVolumeCap, g * envelopeAt(*duckEnvelope, t));
      automation.setVolume(static_cast<float>(v), at600(t));
    }
    return automation;
  }
  const auto base = static_cast<float>(baseVolume);
  automation.setVolume(base, at600(0));
  for (const AudioGainRegionModel& r : gainRegions) {
    const auto u = static_cast<float>(std::min(kVolumeCap, r.gain * baseVolume));
    automation.setVolumeRamp(base, u, at600(r.startTime), at600(r.startTime + kGainRamp));
    automation.setVolume(u, at600(r.startTime + kGainRamp));
    const double downStart =
        r.startTime + kGainRamp <= r.endTime - kGainRamp ? r.endTime - kGainRamp : r.startTime + kGainRamp;
    automation.setVolumeRamp(u, base, at600(downStart), at600(r.endTime));
  }
  return automation;
}

VolumeAutomation musicAutomation(const BGMusicRegionModel& region, bool muted,
                                 const std::vector<float>* duckEnvelope) {
  VolumeAutomation automation;
  if (muted) {
    automation.setVolume(0.0f, at600(0));
    return automation;
  }
  if (duckEnvelope && !duckEnvelope->empty()) {
    if (region.endTime < region.startTime || !std::isfinite(region.endTime - region.startTime))
      return automation;
    const double d = std::max(region.volume, 0.0001);
    const auto n = static_cast<std::int64_t>(std::floor((region.endTime - region.startTime) / kGrid + 1e-9));
    for (std::int64_t i = 0; i <= n; ++i) {
      const double t = region.startTime + static_cast<double>(i) * kGrid;
      if (t > region.endTime) break;
      const double e = region.effectiveVolume(t);
      const double v = std::min(kVolumeCap, envelopeAt(*duckEnvelope, t) * (e / d) * region.volume);
      automation.setVolume(static_cast<float>(v), at600(t));
    }
    return automation;
  }
  const auto volume = static_cast<float>(region.volume);
  if (region.fadeInDuration > 0) {
    automation.setVolumeRamp(0.0f, volume, at600(region.startTime),
                             at600(region.startTime + region.fadeInDuration));
  } else {
    automation.setVolume(volume, at600(region.startTime));
  }
  if (region.fadeOutDuration > 0) {
    automation.setVolumeRamp(volume, 0.0f, at600(region.endTime - region.fadeOutDuration),
                             at600(region.endTime));
  }
  return automation;
}

float clickTrackVolume(double soundVolume) {
  const double limited = std::max(std::min(soundVolume, 1.0), 0.0);
  return static_cast<float>(std::isnan(limited) ? 0.0 : limited) * kClickVolumeFactor;
}

std::filesystem::path resolveProjectFile(const render::RenderState& state,
                                         const std::filesystem::path& file) {
  if (file.empty() || file.is_absolute()) return file;
  return state.sessionDirectory / file;
}

media::Result<ExportAudioPlan> planExportAudio(const render::RenderState& state,
                                               const ExportAudioOptions& options) {
  ExportAudioPlan plan;
  const double screen = options.sourceDuration.value_or(state.duration);
  plan.sourceDuration = std::isfinite(screen) && screen > 0.0 ? screen : 0.0;
  const MediaTime screenTime = at600(plan.sourceDuration);
  const int rate = options.sampleRate;
  AudioComposition& composition = plan.composition;

  // Microphone, then system audio: from their start, cut to the recording.
  auto recordedTrack = [&](const std::optional<std::filesystem::path>& file,
                           std::optional<std::int32_t>& trackId) -> media::Status {
    if (!file) return {};
    const std::filesystem::path path = resolveProjectFile(state, *file);
    const Probe p = probe(path, rate);
    if (!p.opened) return {};
    if (!p.duration) return media::Error{"The length of " + path.string() + " cannot be read"};
    const MediaTime length = *p.duration <= screenTime ? *p.duration : screenTime;
    trackId = composition.addTrack();
    composition.insert(*trackId, composition.addSource(path), {0, 600}, length, {0, 600});
    plan.hasAudio = true;
    return {};
  };
  if (options.includeMicAudio) {
    if (media::Status s = recordedTrack(state.media.microphone, plan.micTrackId); !s) return s.error();
  }
  if (media::Status s = recordedTrack(state.media.systemAudio, plan.systemTrackId); !s) return s.error();

  // Music regions, each on its own track.
  const std::vector<BGMusicRegionModel>& regions = state.regions.musicRegions;
  for (const BGMusicRegionModel& region : regions) {
    const std::filesystem::path path = resolveProjectFile(state, region.fileURL);
    const Probe p = probe(path, rate);
    if (!p.opened) continue;
    const std::int32_t id = composition.addTrack();
    MediaTime length = at600(region.endTime - region.startTime);
    // A range past the file's end is placed as far as the file goes.
    if (p.duration) {
      const MediaTime clip = at600(region.clipStartTime);
      const MediaTime rest{p.duration->convertedTo(600).value - clip.value, 600};
      if (rest < length) length = rest;
    }
    if (std::isfinite(region.startTime) && std::isfinite(region.endTime) &&
        std::isfinite(region.clipStartTime)) {
      composition.insert(id, composition.addSource(path), at600(region.clipStartTime), length,
                         at600(region.startTime));
    }
    plan.musicTracks.push_back({id, region});
    plan.hasAudio = true;
  }

  // The background-music file once from 0 (the snapshot names one only for a project without regions).
  if (state.media.backgroundMusic) {
    const std::filesystem::path path = resolveProjectFile(state, *state.media.backgroundMusic);
    const Probe p = probe(path, rate);
    if (p.opened) {
      if (!p.duration) return media::Error{"The length of " + path.string() + " cannot be read"};
      const std::int32_t id = composition.addTrack();
      const MediaTime length = *p.duration <= screenTime ? *p.duration : screenTime;
      composition.insert(id, composition.addSource(path), {0, 600}, length, {0, 600});
      BGMusicRegionModel entry;
      entry.startTime = 0;
      entry.endTime = p.duration->seconds();
      entry.clipStartTime = 0;
      entry.fileURL = path;
      entry.fileName = "Background Music";
      entry.volume = state.audioMix.bgMusicVolume;
      entry.fileDuration = p.duration->seconds();
      plan.musicTracks.push_back({id, entry});
      plan.hasAudio = true;
    }
  }

  // Volume automation.
  if (plan.micTrackId) {
    composition.track(*plan.micTrackId)->volume =
        gainAutomation(state.audioMix.micVolume, state.audioMix.micMuted, state.regions.micGainRegions,
                       plan.sourceDuration, envelopeFor(state, AudioTrackRef::mic()));
  }
  if (plan.systemTrackId) {
    composition.track(*plan.systemTrackId)->volume = gainAutomation(
        state.audioMix.systemAudioVolume, state.audioMix.systemMuted, state.regions.systemGainRegions,
        plan.sourceDuration, envelopeFor(state, AudioTrackRef::systemAudio()));
  }
  for (const MusicTrackEntry& entry : plan.musicTracks) {
    composition.track(entry.id)->volume = musicAutomation(
        entry.region, state.audioMix.bgMusicMuted, envelopeFor(state, AudioTrackRef::music(entry.region.id)));
  }

  // Typing clicks.
  const std::vector<std::filesystem::path> sampleFiles =
      options.typingSampleFiles ? *options.typingSampleFiles
                                : codetyping::TypingSounds::shared().sampleFiles();
  struct Sample {
    int source;
    MediaTime duration;
  };
  std::vector<Sample> samples;
  for (const std::filesystem::path& file : sampleFiles) {
    const Probe p = probe(file, rate);
    if (!p.opened || !p.duration) continue;
    samples.push_back({composition.addSource(file), *p.duration});
  }
  if (!samples.empty()) {
    for (const CodeTypingRegionModel& region : state.regions.codeTypingRegions) {
      if (!region.soundEnabled) continue;
      const auto schedule = state.codeTypingSchedules->find(region.id);
      if (schedule == state.codeTypingSchedules->end() || schedule->second.empty()) continue;
      const std::vector<TypingEvent>& events = schedule->second;
      const std::int32_t id = composition.addTrack();
      const auto display = state.codeTypingDisplayCode->find(region.id);
      const std::vector<std::string> chars = codetyping::characters(
          display != state.codeTypingDisplayCode->end() ? display->second : region.sourceCode);
      bool attempted = false;
      for (std::size_t i : codetyping::CodeTypingBurstEngine::clickingEventIndices(events, chars)) {
        const Sample& sample = samples[i % samples.size()];
        const double t = events[i].time + region.startTime;
        if (!(t >= 0.0) || t > plan.sourceDuration) continue;
        attempted = true;
        if (composition.insert(id, sample.source, {0, 600}, sample.duration, at600(t))) ++plan.clicksPlaced;
      }
      if (attempted) {
        composition.track(id)->volume.setVolume(clickTrackVolume(region.soundVolume), at600(0));
        plan.clickTrackIds.push_back(id);
        plan.hasAudio = true;
      }
    }
  }
  return plan;
}

}  // namespace korvane::exporting
