#pragma once

#include <stdexcept>
#include <string>

namespace korvane {

// The capture engine's errors, each with its fixed description (what()).
class RecordingError : public std::runtime_error {
 public:
  enum class Code {
    sessionWriterFailed,         // "Session writer failed: " + detail
    noDisplaySelected,           // "No display selected for recording."
    noWindowSelected,            // "No window selected for recording. Click 'Window' and pick one."
    captureConfigurationFailed,  // "Failed to configure screen capture."
  };

  static RecordingError sessionWriterFailed(const std::string& detail);
  static RecordingError noDisplaySelected();
  static RecordingError noWindowSelected();
  static RecordingError captureConfigurationFailed();

  Code code() const { return code_; }
  std::string errorDescription() const { return what(); }

 private:
  RecordingError(Code code, const std::string& description);
  Code code_;
};

}  // namespace korvane
