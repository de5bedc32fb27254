#pragma once

// The region records of the project file (project.json) and of the undo snapshots.
// They are the stored twins of the timeline region models and check no values:
// anything of the right JSON type is accepted. ProjectData names them as
// ProjectData::ZoomRegionData and so on.

#include <optional>
#include <string>

#include "model/auto_duck.h"
#include "model/json_io.h"

namespace korvane {

struct ZoomRegionData {
  std::string id;  // the region's identifier as text; any text is accepted
  double startTime = 0.0;
  double endTime = 0.0;
  double zoomScale = 0.0;
  double focusX = 0.0;
  double focusY = 0.0;
  bool instantTransition = false;  // optional on reading

  json::Json toJson() const;
  static ZoomRegionData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const ZoomRegionData&, const ZoomRegionData&) = default;
};

struct TrimRegionData {
  double startTime = 0.0;
  double endTime = 0.0;

  json::Json toJson() const;
  static TrimRegionData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const TrimRegionData&, const TrimRegionData&) = default;
};

struct SpeedRegionData {
  double startTime = 0.0;
  double endTime = 0.0;
  double speed = 0.0;

  json::Json toJson() const;
  static SpeedRegionData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const SpeedRegionData&, const SpeedRegionData&) = default;
};

// A webcam position region.
struct CameraPositionData {
  double startTime = 0.0;
  double endTime = 0.0;
  double positionX = 0.0;
  double positionY = 0.0;
  double opacity = 1.0;          // optional on reading
  double size = 1.0;             // optional on reading
  std::string shape = "square";  // optional on reading

  json::Json toJson() const;
  static CameraPositionData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const CameraPositionData&, const CameraPositionData&) = default;
};

// A gain region of the microphone or the system-audio track.
struct AudioGainRegionData {
  double startTime = 0.0;
  double endTime = 0.0;
  double gain = 0.0;

  json::Json toJson() const;
  static AudioGainRegionData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const AudioGainRegionData&, const AudioGainRegionData&) = default;
};

// `id` keeps the region's identifier from one load to the next, so that a
// ducking setting naming the region as its parent still finds it. Files of
// older versions have none; a value that is no text is taken for none.
struct MusicRegionData {
  std::string id;  // the region's identifier as text; empty when there is none (then not written)
  double startTime = 0.0;
  double endTime = 0.0;
  double clipStartTime = 0.0;
  std::string fileName;      // the music file's path relative to the package folder
  std::string fileBaseName;  // the name shown on the region
  double volume = 0.0;
  double fadeInDuration = 0.0;
  double fadeOutDuration = 0.0;
  double fileDuration = 0.0;
  std::optional<AutoDuck> autoDuck;  // left out of the file when absent

  json::Json toJson() const;
  static MusicRegionData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const MusicRegionData&, const MusicRegionData&) = default;
};

// Every key is required. `parent`, `language` and `theme` hold the raw texts of
// their enumerations; converting them is the loader's business.
struct CodeTypingRegionData {
  std::string id;
  double startTime = 0.0;
  double endTime = 0.0;
  std::string parent;
  std::string sourceCode;
  std::string language;
  std::string theme;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double typingSpeed = 0.0;
  double burstVariance = 0.0;
  double typoChance = 0.0;
  bool soundEnabled = false;
  double soundVolume = 0.0;
  bool showLineNumbers = false;
  bool showTitleBar = false;
  std::string titleText;
  double fontSize = 0.0;
  double cornerRadius = 0.0;
  double holdDuration = 0.0;
  double fadeInDuration = 0.0;
  double fadeOutDuration = 0.0;

  json::Json toJson() const;
  static CodeTypingRegionData fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const CodeTypingRegionData&, const CodeTypingRegionData&) = default;
};

}  // namespace korvane
