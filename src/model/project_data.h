#pragma once

// The project file record: every per-project setting of the editor and every
// region and overlay list, stored as project.json at the root of a project
// package. Its keys, types and defaults are the file format.
//
// Reading starts from the defaults; an absent or null top-level key keeps its
// default, any other value must have the member's type or the whole record
// fails. Writing gives a pretty-printed object with sorted keys; the five
// optional members are left out when they hold nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/annotation_data.h"
#include "model/auto_duck.h"
#include "model/json_io.h"
#include "model/project_records.h"
#include "model/regions.h"

namespace korvane {

struct ProjectData {
  using ZoomRegionData = korvane::ZoomRegionData;
  using TrimRegionData = korvane::TrimRegionData;
  using SpeedRegionData = korvane::SpeedRegionData;
  using CameraPositionData = korvane::CameraPositionData;
  using AudioGainRegionData = korvane::AudioGainRegionData;
  using MusicRegionData = korvane::MusicRegionData;
  using CodeTypingRegionData = korvane::CodeTypingRegionData;

  std::int64_t version = 1;  // not looked at when loading
  std::string backgroundType = "gradient";
  double backgroundPadding = 0.05;
  std::string wallpaperPresetID = "sequoia-dark";
  std::optional<std::string> customWallpaperPath;
  std::string backgroundColorHex = "#6366F1";
  std::string gradientColor1Hex = "#9333EA";
  std::string gradientColor2Hex = "#3B82F6";
  double shadowIntensity = 0.47;
  double shadowBlur = 20.0;
  double windowCornerRadius = 16.0;
  double recordingOffsetX = 0.0;
  double recordingOffsetY = 0.0;
  double recordingZoom = 1.0;
  double recordingPositionX = 0.0;
  double recordingPositionY = 0.0;
  std::string aspectRatio = "16:9";  // raw text of an AspectRatioOption; not checked here
  double cursorSize = 1.0;
  bool showCursor = true;
  bool smoothCursorMovement = true;
  std::string clickEffect = "highlight";
  std::string clickEffectColorHex = "#FFCC0066";
  double clickEffectSize = 40.0;
  double clickSoundVolume = 0.0;
  std::string webcamShape = "square";
  bool showKeystrokes = false;
  double keystrokeDisplayDuration = 2.0;
  bool showTranscript = false;
  std::string transcriptBackgroundColorHex = "#000000";
  double transcriptBackgroundOpacity = 0.75;
  double transcriptBackgroundCornerRadius = 0.5;
  std::string transcriptTextColorHex = "#FFFFFF";
  double transcriptFontSize = 0.032;
  double transcriptPositionX = 0.5;
  double transcriptPositionY = 0.92;
  bool showWebcam = true;
  double webcamSize = 0.25;
  double webcamCornerRadius = 0.15;
  bool webcamBorderEnabled = true;
  double webcamBorderWidth = 2.0;
  std::string webcamBorderColorHex = "#FFFFFF";
  double webcamBorderOpacity = 0.3;
  double webcamPositionX = 0.85;
  double webcamPositionY = 0.15;
  double webcamBaseOpacity = 1.0;
  double webcamZoom = 1.0;
  double webcamFocusX = 0.5;
  double webcamFocusY = 0.5;
  bool webcamMirrored = false;
  CameraFilter webcamFilter = CameraFilter::none;  // an unknown text fails reading
  std::optional<std::string> webcamBackgroundImagePath;
  std::vector<double> disabledClickTimes;  // the saver writes them in ascending order
  double timelineHeaderWidth = 100.0;
  double autoZoomScale = 2.0;
  double autoZoomDuration = 2.0;
  double micVolume = 1.0;
  double systemAudioVolume = 1.0;
  bool micMuted = false;
  bool systemMuted = false;
  std::vector<AudioGainRegionData> micGainRegions;
  std::vector<AudioGainRegionData> systemGainRegions;
  std::optional<std::string> bgMusicFilename;  // relative to the package folder
  double bgMusicVolume = 0.3;
  bool bgMusicMuted = false;
  std::vector<MusicRegionData> musicRegions;
  std::optional<AutoDuck> micAutoDuck;
  std::optional<AutoDuck> systemAudioAutoDuck;
  std::vector<CameraPositionData> cameraPositions;
  std::vector<ZoomRegionData> zoomRegions;
  std::vector<TrimRegionData> trimRegions;
  std::vector<SpeedRegionData> speedRegions;
  std::vector<AnnotationData> annotations;
  std::vector<CodeTypingRegionData> codeTypingRegions;

  // Builds the JSON object (numbers unchecked; encode() and the file writer check them).
  json::Json toJson() const;
  // Throws json::DecodeError naming the key path of the first value that breaks a rule.
  static ProjectData fromJson(const json::Json& value, const std::string& path = "");

  // The file's bytes: pretty-printed, keys sorted at every level, a final newline.
  // The same record always gives the same bytes. Throws json::EncodeError when a
  // number is not finite or a text is not valid UTF-8.
  std::string encode() const;
  static ProjectData decode(std::string_view text);

  friend bool operator==(const ProjectData&, const ProjectData&) = default;
};

// Reads a project file. Throws json::DecodeError when it cannot be read, parsed or decoded.
ProjectData readProjectFile(const std::filesystem::path& file);

// Writes a project file through a temporary file renamed over `file`, so a failed
// write never damages the old one. Throws json::EncodeError for a value that
// cannot be encoded (nothing is written) and std::runtime_error when the file cannot be written.
void writeProjectFile(const std::filesystem::path& file, const ProjectData& data);

}  // namespace korvane
