#include "capture/session_metadata.h"

#include <algorithm>
#include <string>

namespace korvane {

RecordingSession makeScreenRecordingSession(const RecordedChannels& channels, const SessionInfo& info,
                                            std::string_view state) {
  using Type = RecorderChannel::ChannelType;
  RecordingSession session;
  session.logFilename = std::string(kScreenRecordingLogFilename);
  session.recorderVersion = std::string(kScreenRecordingRecorderVersion);
  session.state = std::string(state);
  session.sessions.push_back(info);

  session.recorders.push_back({std::string(recorder_ids::cursor), Type::cursor, {}, {}});
  session.recorders.push_back({std::string(recorder_ids::input),
                               Type::input,
                               {{std::string(kCaptureKeyStrokesKey), AnyCodableValue::ofBool(true)}},
                               {}});
  if (channels.systemAudio)
    session.recorders.push_back({std::string(recorder_ids::systemAudio), Type::systemAudio, {}, {}});
  if (channels.display) {
    RecorderChannel display{std::string(recorder_ids::display), Type::display, {}, {}};
    for (const auto& [key, count] : {std::pair{kRecordedFramesKey, channels.recordedDisplayFrames},
                                     std::pair{kMissedFramesKey, channels.missedDisplayFrames},
                                     std::pair{kDroppedFramesKey, channels.droppedDisplayFrames}})
      if (count) display.configuration.emplace_back(std::string(key), AnyCodableValue::ofInt(*count));
    const RectD& b = channels.displayBounds;
    if (b.x != 0 || b.y != 0 || b.width != 0 || b.height != 0) {
      ChannelSession bounds;
      bounds.bounds = DisplayBounds{b.x, b.y, b.width, b.height};
      display.sessions.push_back(bounds);
    }
    session.recorders.push_back(std::move(display));
  }
  if (channels.microphone)
    session.recorders.push_back({std::string(recorder_ids::microphone), Type::microphone, {}, {}});
  if (const auto& camera = channels.lostCamera) {
    ChannelSession movie;
    movie.outputFilename = "channel-4-webcam-0.mov";
    movie.processTimeStartMs = camera->firstPictureMs;
    movie.processTimeEndMs = std::max(camera->firstPictureMs, camera->lastPictureMs);
    movie.durationMs = movie.processTimeEndMs - movie.processTimeStartMs;
    movie.unixStartMs = info.unixStartMs + (movie.processTimeStartMs - info.processTimeStartMs);
    movie.unixEndMs = movie.unixStartMs + movie.durationMs;
    session.recorders.push_back({std::string(recorder_ids::webcam), Type::camera, {}, {movie}});
  }
  return session;
}

}  // namespace korvane
