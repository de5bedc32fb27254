#pragma once

// Turning the folder of a recording that a crash or a kill interrupted into a recording the
// editor opens. Such a folder still holds recording/in-progress.json, the telemetry
// journals (mousemoves-0.jsonl, ...) and fragmented channel files that play up to their
// last whole fragment.

#include <filesystem>
#include <string>
#include <vector>

#include "capture/recording_clock.h"

namespace korvane {

// The session folders in `root` left unfinished by a recording that no longer runs (a
// running recording holds a lock on its folder and is never listed), oldest name first.
std::vector<std::filesystem::path> findInterruptedSessions(const std::filesystem::path& root);

struct RecoveredSession {
  // No channel file (nor the webcam movie) held a picture or a sound: the recording was killed
  // while starting. The folder is finished all the same (no channel files, a recording of no
  // length); the caller can discard it.
  bool nothingRecorded = false;
};

// Finishes one interrupted session folder: removes the temporary files of writes the kill
// cut short, rewrites the channel files and the webcam movie as ordinary files (dropping a
// fragment cut off by the kill, and keeping the original beside it when anything else was left
// out; a file that cannot be rewritten stays fragmented and playable; an empty one, or one
// without any media, is removed), writes the telemetry files from the journals (dropping a
// record cut off by the kill), cursors.json when missing, and metadata.json with the
// recorders whose files can be read and the span the recording reached (state "recovered");
// then removes the journals and the marker. Throws std::runtime_error when the folder is not
// interrupted, belongs to a running recording, or a file cannot be written (the folder then
// stays recoverable).
RecoveredSession recoverSession(const std::filesystem::path& sessionFolder,
                                const RecordingClock& clock = RecordingClock::system());

struct RecoveryOutcome {
  std::filesystem::path folder;
  bool recovered = false;
  bool nothingRecorded = false;  // see RecoveredSession
  std::string error;             // why not, when not
};

// findInterruptedSessions() then recoverSession() for each.
std::vector<RecoveryOutcome> recoverInterruptedSessions(
    const std::filesystem::path& root, const RecordingClock& clock = RecordingClock::system());

}  // namespace korvane
