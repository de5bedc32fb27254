#include "capture/recording_error.h"

namespace korvane {

RecordingError::RecordingError(Code code, const std::string& description)
    : std::runtime_error(description), code_(code) {}

RecordingError RecordingError::sessionWriterFailed(const std::string& detail) {
  return {Code::sessionWriterFailed, "Session writer failed: " + detail};
}

RecordingError RecordingError::noDisplaySelected() {
  return {Code::noDisplaySelected, "No display selected for recording."};
}

RecordingError RecordingError::noWindowSelected() {
  return {Code::noWindowSelected, "No window selected for recording. Click 'Window' and pick one."};
}

RecordingError RecordingError::captureConfigurationFailed() {
  return {Code::captureConfigurationFailed, "Failed to configure screen capture."};
}

}  // namespace korvane
