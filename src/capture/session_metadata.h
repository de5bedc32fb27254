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

// The display recorder's configuration key that holds how many pictures the source handed
// over were lost (an int): the encoder's queue stayed full longer than the source could wait.
// Absent when not known (a recording recovered after a crash, or written before it was counted).
inline constexpr std::string_view kDroppedFramesKey = "droppedFrames";

// Which channels a screen or device recording produced.
struct RecordedChannels {
  bool systemAudio = false;                          // the system-audio file was started
  bool display = false;                              // the display movie was started
  bool microphone = false;                           // the microphone file exists
  RectD displayBounds;                               // zero when unknown
  std::optional<std::int64_t> droppedDisplayFrames;  // pictures the display movie lost, when known
  std::optional<LostCameraMovie> lostCamera;
};

// metadata.json of a screen or device recording: the cursor and input recorders always,
// the system-audio, display and microphone recorders when produced (the display's one
// session holding only its bounds, or no session when the bounds are zero; its configuration
// the dropped pictures under kDroppedFramesKey when they are known), the webcam
// recorder with the movie's span when its camera was lost (so that the editor places the
// movie by its start), and `info`.
RecordingSession makeScreenRecordingSession(const RecordedChannels& channels, const SessionInfo& info,
                                            std::string_view state = kScreenRecordingState);

}  // namespace korvane
