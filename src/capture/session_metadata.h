#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/geometry.h"
#include "model/recording_metadata.h"

namespace korvane {

// The webcam movie of a recording whose camera was lost: when its first and last pictures came
// (uptime milliseconds).
struct LostCameraMovie {
  double firstPictureMs = 0;
  double lastPictureMs = 0;
};

// Which channels a screen or device recording produced.
struct RecordedChannels {
  bool systemAudio = false;  // the system-audio file was started
  bool display = false;      // the display movie was started
  bool microphone = false;   // the microphone file exists
  RectD displayBounds;       // zero when unknown
  // The display movie's pictures, when known: those it holds, those its source let pass, those
  // its encoder's queue refused.
  std::optional<std::int64_t> recordedDisplayFrames;
  std::optional<std::int64_t> missedDisplayFrames;
  std::optional<std::int64_t> droppedDisplayFrames;
  std::optional<LostCameraMovie> lostCamera;
};

// metadata.json of a screen or device recording: the cursor and input recorders always,
// the system-audio, display and microphone recorders when produced (the display's one
// session holding only its bounds, or no session when the bounds are zero; its configuration
// the counts of its pictures under kRecordedFramesKey, kMissedFramesKey and kDroppedFramesKey
// when they are known), the webcam
// recorder with the movie's span when its camera was lost (so that the editor places the
// movie by its start), and `info`.
RecordingSession makeScreenRecordingSession(const RecordedChannels& channels, const SessionInfo& info,
                                            std::string_view state = kScreenRecordingState);

}  // namespace korvane
