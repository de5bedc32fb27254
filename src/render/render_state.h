#pragma once

// RenderState: everything it takes to draw any frame of an edited recording
// and to mix its sound, frozen at one moment of editing.
//
// The editor makes one on the main thread (EditorState::makeRenderState())
// and hands it out as a shared_ptr<const RenderState>. The preview and the
// export draw only from such a snapshot, through the per-time queries of
// render_queries.h and the frame composer built on them, so the two never
// differ; an export keeps the snapshot it started with while the user edits
// on or closes the window.
//
// A snapshot is a plain value with no ties to the editor: nothing in it
// points into the editor's own storage, and nothing changes it once it has
// been made, so any thread may read it without a lock. The small groups of
// settings and the region lists are copies; the big read-only data (the
// recorded pointer moves, clicks and keys, the typing schedules and tokens,
// the transcript, the ducking envelopes) is shared between snapshots through
// shared_ptr<const …>. The editor renews a shared part only after the data
// behind it changed, so taking a snapshot costs a few small copies.
//
// Times are seconds on the recording's timeline unless a member says
// otherwise.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "codetyping/code_typing_types.h"
#include "model/auto_duck.h"
#include "model/editor_settings.h"
#include "model/geometry.h"
#include "model/keyframes.h"
#include "model/transcript.h"
#include "model/uuid.h"

namespace korvane::render {

// Code-typing caches, keyed by the region's identifier.
using TypingScheduleMap = std::map<Uuid, std::vector<TypingEvent>>;
using SyntaxTokenMap = std::map<Uuid, std::vector<SyntaxToken>>;
using DisplayCodeMap = std::map<Uuid, std::string>;
// A ducking envelope per ducked track: one gain factor per loudness window.
using TrackCurveMap = std::unordered_map<AudioTrackRef, std::vector<float>>;

// The media files a frame and the sound are read from; absent when the
// recording has no such channel.
struct MediaFiles {
  std::optional<std::filesystem::path> video;
  std::optional<std::filesystem::path> microphone;
  std::optional<std::filesystem::path> systemAudio;
  // The webcam file to show: the filtered copy once it is ready, else the
  // recording's own webcam channel.
  std::optional<std::filesystem::path> webcam;
  // The single background-music track of a project without music regions.
  std::optional<std::filesystem::path> backgroundMusic;

  friend bool operator==(const MediaFiles&, const MediaFiles&) = default;
};

namespace detail {

// One shared empty value per type, so that a default snapshot needs no
// allocation and its shared members are never null.
template <class T>
const std::shared_ptr<const T>& emptyShared() {
  static const std::shared_ptr<const T> empty = std::make_shared<const T>();
  return empty;
}

}  // namespace detail

struct RenderState {
  // --- Settings, copied ---
  CanvasSettings canvas;
  CursorSettings cursor;
  CaptionStyle captionStyle;
  WebcamSettings webcam;
  AudioMixSettings audioMix;
  // Every region on the timeline (zoom, trim, speed, annotations, code
  // typing, camera positions, gain and music regions) and the automatic-zoom
  // settings.
  TimelineRegions regions;

  // --- Derived from the regions ---
  // The animated zoom of the screen, as the editor built it from the zoom
  // regions; the rest transform wherever no region zooms.
  KeyframeTrack<AnimatableTransform> screenTransform;

  // --- Big read-only data, shared; never null ---
  // The pointer moves, clicks and keys recorded with the movie, the
  // telemetry's time base (telemetryStart and telemetryDuration in
  // milliseconds of the recorded clock, mapped onto 0…duration) and the
  // captured area they are placed in.
  std::shared_ptr<const RecordedInput> recordedInput = detail::emptyShared<RecordedInput>();
  // Each code-typing region's schedule, syntax tokens and the text it types.
  std::shared_ptr<const TypingScheduleMap> codeTypingSchedules = detail::emptyShared<TypingScheduleMap>();
  std::shared_ptr<const SyntaxTokenMap> codeTypingTokens = detail::emptyShared<SyntaxTokenMap>();
  std::shared_ptr<const DisplayCodeMap> codeTypingDisplayCode = detail::emptyShared<DisplayCodeMap>();
  // The ducking envelopes of the ducked tracks, for the audio mix.
  std::shared_ptr<const TrackCurveMap> autoDuckEnvelopes = detail::emptyShared<TrackCurveMap>();

  // The transcript whose segments are the captions; null when there is none.
  std::shared_ptr<const TranscriptData> transcript;

  // --- The recording ---
  double duration = 0.0;              // length of the screen recording
  double webcamStartOffsetSec = 0.0;  // the webcam starts this much after the screen
  SizeD webcamNaturalSize{16.0, 9.0};
  MediaFiles media;
  // The project package (or working folder); relative files of the project
  // lie in it.
  std::filesystem::path sessionDirectory;

  // Keeps the files above and the music regions' files while the snapshot
  // lives: the editor's clean-up of its own files (an imported music copy, a
  // filtered webcam copy) waits for the last snapshot that reads one, such as
  // an export that runs on after its window closed. Null in a snapshot not
  // made by the editor.
  std::shared_ptr<const void> filesRead;
};

}  // namespace korvane::render
