#pragma once

// What a room recording leaves in its recording folder once it stops: the per-track files
// finished, the audio converted to MPEG-4 audio, the first video and audio tracks handed over
// to the editor's display and microphone channels (both starting at the recording's start),
// recording/metadata.json and recording/livekit-room.json.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/json_io.h"
#include "model/recording_metadata.h"
#include "room/track_recorder.h"

namespace korvane::room {

inline constexpr const char* kDisplayChannelFile = "channel-2-display-0.mp4";
inline constexpr const char* kMicrophoneChannelFile = "channel-3-microphone-0.m4a";
inline constexpr const char* kRoomManifestFile = "livekit-room.json";

// What was known of a track when its recorder was attached.
struct AttachRecord {
  std::string participantSid;       // "unknown" when the participant has none
  std::string participantIdentity;  // "" when it has none
  std::string participantName;      // its name, else its identity
  std::string source;               // the file label
  std::string kind;                 // "video", "audio" or "track"
  friend bool operator==(const AttachRecord&, const AttachRecord&) = default;
};

struct FinishedTrack {
  AttachRecord record;
  std::shared_ptr<LiveKitTrackRecorder> recorder;
};

// Everything the finishing of one recording works with, taken from the controller at the stop.
struct RoomRecordingPlan {
  std::filesystem::path sessionDirectory;
  // In the order the recorders were taken out of service: those detached during the
  // recording first, then those still attached at the stop in the order they were attached.
  std::vector<FinishedTrack> tracks;
  // The stops of the recorders detached during the recording, still running or done.
  std::vector<std::shared_future<void>> pendingStops;
  // The recorders still attached at the stop, stopped side by side.
  std::vector<std::shared_ptr<LiveKitTrackRecorder>> toStop;
  double startedAtUnix = 0;  // wall clock, seconds since 1970
  double endedAtUnix = 0;
  std::string url;  // the room's server address, without query
  std::optional<std::string> roomName;
  Log log;
};

// Waits for every stop, converts the audio files, hands over the editor's channels and writes
// metadata.json and the manifest. Blocks; runs off the main thread. Every step runs whatever
// became of the ones before it.
void finishRoomRecording(RoomRecordingPlan plan);

// Converts a Core Audio Format file into AAC in an MPEG-4 audio file at `to` (replacing any
// file there), preceded by `leadingSilenceSeconds` of silence. False, with the line
// "LiveKitRoomController: caf→m4a export failed for <name>: <error>", when it cannot.
bool exportToM4A(const std::filesystem::path& from, const std::filesystem::path& to,
                 double leadingSilenceSeconds, const Log& log);

// "2025-03-01T14:05:09.250Z": UTC with milliseconds.
std::string isoDate(double unixSeconds);

// The documents themselves.
json::Json roomManifest(const RoomRecordingPlan& plan);
RecordingSession roomRecordingSession(double startedAtUnix, double endedAtUnix);

}  // namespace korvane::room
