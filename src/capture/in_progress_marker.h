#pragma once

// recording/in-progress.json: present while a recording's folder is unfinished. It notes
// what recovery needs to turn the folder into an openable recording after a crash.

#include <filesystem>
#include <optional>
#include <string>

#include "model/geometry.h"

namespace korvane {

struct InProgressMarker {
  double createdUptimeMs = 0;  // when the writer was made
  double createdUnixMs = 0;
  std::optional<double> processTimeStartMs;  // when the recording counted as started
  std::optional<double> unixStartMs;
  std::optional<RectD> bounds;  // the recorded region, when set
  // Uptime of the first sample of each channel file, once the file exists.
  std::optional<double> videoStartUptimeMs;
  std::optional<double> systemAudioStartUptimeMs;
  std::optional<double> microphoneStartUptimeMs;
  // Uptime of the first and last pictures of a webcam movie whose camera was lost.
  std::optional<double> lostCameraFirstPictureMs;
  std::optional<double> lostCameraLastPictureMs;

  std::string encode() const;
  // Never fails: what cannot be read stays at its default.
  static InProgressMarker read(const std::filesystem::path& file);
};

}  // namespace korvane
