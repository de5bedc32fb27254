#pragma once

// The export's audio set-up: which sources take part, the composition that
// places them on the recording's timeline, and each track's volume
// automation, all taken from one RenderState.
//
//  - Microphone (only with includeMicAudio) and system audio: the file from
//    its start, at 0, cut to the recording's length, on a track of its own;
//    volume, mute, gain regions and the ducking envelope as automation.
//  - Music regions: each on its own track, the file from clipStartTime at
//    the region's start for the region's length (as far as the file goes;
//    silence after it); volume and fades, ducking, the music mute.
//  - Without music regions, the background-music file from 0, once, cut to
//    the recording's length, at the background-music volume.
//  - Typing clicks: for each sounding code-typing region with a schedule, a
//    track with one whole sample per click at a constant volume.
//
// A source that cannot be opened, or has no audio, is left out. A
// microphone, system-audio or background-music file that opens but whose
// length cannot be told ends the export (the plan fails with its message).
// hasAudio follows the rule of which sources took part: the export gets an
// audio track exactly when it is true.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/audio_composition.h"
#include "model/regions.h"
#include "platform/media/result.h"
#include "render/render_state.h"

namespace korvane::exporting {

struct ExportAudioOptions {
  int sampleRate = 48000;  // of the mixed output
  bool includeMicAudio = true;
  // The recording's measured length; the snapshot's duration when absent.
  std::optional<double> sourceDuration;
  // The key-click samples of code typing, in their fixed order; the
  // application's typing sounds when absent. Empty: no typing clicks.
  std::optional<std::vector<std::filesystem::path>> typingSampleFiles;
  // Frames per block handed out by the mix (the last block may be shorter).
  int blockFrames = 1024;
};

struct MusicTrackEntry {
  std::int32_t id = 0;
  BGMusicRegionModel region;
};

struct ExportAudioPlan {
  AudioComposition composition;
  std::optional<std::int32_t> micTrackId;
  std::optional<std::int32_t> systemTrackId;
  std::vector<MusicTrackEntry> musicTracks;
  std::vector<std::int32_t> clickTrackIds;
  int clicksPlaced = 0;
  bool hasAudio = false;
  double sourceDuration = 0.0;
};

// The gain of a microphone or system-audio track as volume automation: 0
// throughout when muted; on a ducked track (non-empty envelope) one point
// every 10 ms over [0, totalDuration] of min(3, base × gains in force ×
// envelope factor); otherwise the base volume with a 50 ms ramp into and
// out of each gain region (capped at 3).
VolumeAutomation gainAutomation(double baseVolume, bool muted,
                                const std::vector<AudioGainRegionModel>& gainRegions, double totalDuration,
                                const std::vector<float>* duckEnvelope);

// A music track's volume: 0 when muted; with a ducking envelope the faded
// volume times the envelope every 10 ms over the region; otherwise linear
// fades (or a point at the start without a fade-in).
VolumeAutomation musicAutomation(const BGMusicRegionModel& region, bool muted,
                                 const std::vector<float>* duckEnvelope);

// The constant volume of a click track: the sound volume within 0…1 × 0.35.
float clickTrackVolume(double soundVolume);

// A project file's path: absolute as it is, relative to the project folder
// otherwise.
std::filesystem::path resolveProjectFile(const render::RenderState& state, const std::filesystem::path& file);

media::Result<ExportAudioPlan> planExportAudio(const render::RenderState& state,
                                               const ExportAudioOptions& options);

}  // namespace korvane::exporting
