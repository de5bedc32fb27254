#pragma once

// The project file record: every per-project setting of the editor and every
// region and overlay list, stored as project.json at the root of a project
// package. Its keys, types and defaults are the file format.
//
// Reading starts from the defaults; an absent or null top-level key keeps its
// default, any other value must have the member's type or the whole record
// fails. Writing gives a pretty-printed object with sorted keys; the six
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

// The record's members, each listed once. Every row gives the stored type,
// the key (also the member's name), the value the record holds when the file
// has no such key, and, for the settings the editor keeps, the converter
// between the stored value and the editor's (src/editor/stored_settings.h)
// and the editor property it is read into and written from. The editor's
// initial value of that property is in model/editor_settings.h; it differs
// from the file default where older files meant something else by an absent
// key (the colours).
//
//   X(stored type, key, file default, converter, editor property, Property)
#define KORVANE_PROJECT_SETTINGS(X)                                                                         \
  X(std::string, backgroundType, "gradient", AsIs, backgroundType, BackgroundType)                          \
  X(double, backgroundPadding, 0.05, AsIs, backgroundPadding, BackgroundPadding)                            \
  X(std::string, wallpaperPresetID, "sequoia-dark", AsIs, wallpaperPresetID, WallpaperPresetID)             \
  X(std::optional<std::string>, customWallpaperPath, {}, AsIs, customWallpaperPath, CustomWallpaperPath)    \
  X(std::string, backgroundColorHex, "#6366F1", HexColor, backgroundColor, BackgroundColor)                 \
  X(std::string, gradientColor1Hex, "#9333EA", HexColor, gradientColor1, GradientColor1)                    \
  X(std::string, gradientColor2Hex, "#3B82F6", HexColor, gradientColor2, GradientColor2)                    \
  X(double, shadowIntensity, 0.47, AsIs, shadowIntensity, ShadowIntensity)                                  \
  X(double, shadowBlur, 20.0, AsIs, shadowBlur, ShadowBlur)                                                 \
  X(double, windowCornerRadius, 16.0, AsIs, windowCornerRadius, WindowCornerRadius)                         \
  X(double, recordingOffsetX, 0.0, AsIs, recordingOffsetX, RecordingOffsetX)                                \
  X(double, recordingOffsetY, 0.0, AsIs, recordingOffsetY, RecordingOffsetY)                                \
  X(double, recordingZoom, 1.0, AsIs, recordingZoom, RecordingZoom)                                         \
  X(double, recordingPositionX, 0.0, AsIs, recordingPositionX, RecordingPositionX)                          \
  X(double, recordingPositionY, 0.0, AsIs, recordingPositionY, RecordingPositionY)                          \
  /* The raw text of an AspectRatioOption; not checked when reading. */                                     \
  X(std::string, aspectRatio, "16:9", RawText, aspectRatio, AspectRatio)                                    \
  X(double, cursorSize, 1.0, AsIs, cursorSize, CursorSize)                                                  \
  X(bool, showCursor, true, AsIs, showCursor, ShowCursor)                                                   \
  X(bool, smoothCursorMovement, true, AsIs, smoothCursorMovement, SmoothCursorMovement)                     \
  X(std::string, clickEffect, "highlight", AsIs, clickEffect, ClickEffect)                                  \
  X(std::string, clickEffectColorHex, "#FFCC0066", HexColor, clickEffectColor, ClickEffectColor)            \
  X(double, clickEffectSize, 40.0, AsIs, clickEffectSize, ClickEffectSize)                                  \
  X(double, clickSoundVolume, 0.0, AsIs, clickSoundVolume, ClickSoundVolume)                                \
  X(std::string, webcamShape, "square", AsIs, webcamShape, WebcamShape)                                     \
  X(bool, showKeystrokes, false, AsIs, showKeystrokes, ShowKeystrokes)                                      \
  X(double, keystrokeDisplayDuration, 2.0, AsIs, keystrokeDisplayDuration, KeystrokeDisplayDuration)        \
  X(bool, showTranscript, false, AsIs, showTranscript, ShowTranscript)                                      \
  X(std::string, transcriptBackgroundColorHex, "#000000", AsIs, transcriptBackgroundColorHex,               \
    TranscriptBackgroundColorHex)                                                                           \
  X(double, transcriptBackgroundOpacity, 0.75, AsIs, transcriptBackgroundOpacity,                           \
    TranscriptBackgroundOpacity)                                                                            \
  X(double, transcriptBackgroundCornerRadius, 0.5, AsIs, transcriptBackgroundCornerRadius,                  \
    TranscriptBackgroundCornerRadius)                                                                       \
  X(std::string, transcriptTextColorHex, "#FFFFFF", AsIs, transcriptTextColorHex, TranscriptTextColorHex)   \
  X(double, transcriptFontSize, 0.032, AsIs, transcriptFontSize, TranscriptFontSize)                        \
  X(double, transcriptPositionX, 0.5, AsIs, transcriptPositionX, TranscriptPositionX)                       \
  X(double, transcriptPositionY, 0.92, AsIs, transcriptPositionY, TranscriptPositionY)                      \
  X(bool, showWebcam, true, AsIs, showWebcam, ShowWebcam)                                                   \
  X(double, webcamSize, 0.25, AsIs, webcamSize, WebcamSize)                                                 \
  X(double, webcamCornerRadius, 0.15, AsIs, webcamCornerRadius, WebcamCornerRadius)                         \
  X(bool, webcamBorderEnabled, true, AsIs, webcamBorderEnabled, WebcamBorderEnabled)                        \
  X(double, webcamBorderWidth, 2.0, AsIs, webcamBorderWidth, WebcamBorderWidth)                             \
  X(std::string, webcamBorderColorHex, "#FFFFFF", AsIs, webcamBorderColorHex, WebcamBorderColorHex)         \
  X(double, webcamBorderOpacity, 0.3, AsIs, webcamBorderOpacity, WebcamBorderOpacity)                       \
  X(double, webcamPositionX, 0.85, AsIs, webcamPositionX, WebcamPositionX)                                  \
  X(double, webcamPositionY, 0.15, AsIs, webcamPositionY, WebcamPositionY)                                  \
  X(double, webcamBaseOpacity, 1.0, AsIs, webcamBaseOpacity, WebcamBaseOpacity)                             \
  X(double, webcamZoom, 1.0, AsIs, webcamZoom, WebcamZoom)                                                  \
  X(double, webcamFocusX, 0.5, AsIs, webcamFocusX, WebcamFocusX)                                            \
  X(double, webcamFocusY, 0.5, AsIs, webcamFocusY, WebcamFocusY)                                            \
  X(bool, webcamMirrored, false, AsIs, webcamMirrored, WebcamMirrored)                                      \
  /* Written as its raw text; an unknown text fails reading. */                                             \
  X(CameraFilter, webcamFilter, CameraFilter::none, AsIs, webcamFilter, WebcamFilter)                       \
  X(std::optional<std::string>, webcamBackgroundImagePath, {}, AsIs, webcamBackgroundImagePath,             \
    WebcamBackgroundImagePath)                                                                              \
  /* Written in ascending order. */                                                                         \
  X(std::vector<double>, disabledClickTimes, {}, SortedList, disabledClickTimes, DisabledClickTimes)        \
  X(double, timelineHeaderWidth, 100.0, AsIs, timelineHeaderWidth, TimelineHeaderWidth)                     \
  /* Written only while on: a project that never had it on reads as before. */                              \
  X(std::optional<bool>, autoZoomEnabled, {}, OnOrAbsent, autoZoomEnabled, AutoZoomEnabled)                 \
  X(double, autoZoomScale, 2.0, AsIs, autoZoomScale, AutoZoomScale)                                         \
  X(double, autoZoomDuration, 2.0, AsIs, autoZoomDuration, AutoZoomDuration)                                \
  X(double, micVolume, 1.0, AsIs, micVolume, MicVolume)                                                     \
  X(double, systemAudioVolume, 1.0, AsIs, systemAudioVolume, SystemAudioVolume)                             \
  X(bool, micMuted, false, AsIs, micMuted, MicMuted)                                                        \
  X(bool, systemMuted, false, AsIs, systemMuted, SystemMuted)                                               \
  X(std::vector<AudioGainRegionData>, micGainRegions, {}, Records, micGainRegions, MicGainRegions)          \
  X(std::vector<AudioGainRegionData>, systemGainRegions, {}, Records, systemGainRegions, SystemGainRegions) \
  X(double, bgMusicVolume, 0.3, AsIs, bgMusicVolume, BgMusicVolume)                                         \
  X(bool, bgMusicMuted, false, AsIs, bgMusicMuted, BgMusicMuted)                                            \
  X(std::optional<AutoDuck>, micAutoDuck, {}, AsIs, micAutoDuck, MicAutoDuck)                               \
  X(std::optional<AutoDuck>, systemAudioAutoDuck, {}, AsIs, systemAudioAutoDuck, SystemAudioAutoDuck)       \
  X(std::vector<CameraPositionData>, cameraPositions, {}, Records, cameraPositions, CameraPositions)        \
  X(std::vector<ZoomRegionData>, zoomRegions, {}, Records, zoomRegions, ZoomRegions)                        \
  X(std::vector<TrimRegionData>, trimRegions, {}, Records, trimRegions, TrimRegions)                        \
  X(std::vector<SpeedRegionData>, speedRegions, {}, Records, speedRegions, SpeedRegions)                    \
  X(std::vector<AnnotationData>, annotations, {}, Records, annotations, Annotations)                        \
  X(std::vector<CodeTypingRegionData>, codeTypingRegions, {}, Records, codeTypingRegions, CodeTypingRegions)

// The rest of the record, which the editor reads and writes by hand: the
// format version (not looked at when loading), the single background-music
// file of older projects and the music regions, whose files are looked up
// inside the package folder and get players.
//
//   X(stored type, key, file default)
#define KORVANE_PROJECT_RECORDS(X)                   \
  X(std::int64_t, version, 1)                        \
  /* Relative to the package folder. */              \
  X(std::optional<std::string>, bgMusicFilename, {}) \
  X(std::vector<MusicRegionData>, musicRegions, {})

struct ProjectData {
  using ZoomRegionData = korvane::ZoomRegionData;
  using TrimRegionData = korvane::TrimRegionData;
  using SpeedRegionData = korvane::SpeedRegionData;
  using CameraPositionData = korvane::CameraPositionData;
  using AudioGainRegionData = korvane::AudioGainRegionData;
  using MusicRegionData = korvane::MusicRegionData;
  using CodeTypingRegionData = korvane::CodeTypingRegionData;

#define KORVANE_PROJECT_MEMBER(Stored, key, fileDefault, ...) Stored key = fileDefault;
  KORVANE_PROJECT_SETTINGS(KORVANE_PROJECT_MEMBER)
  KORVANE_PROJECT_RECORDS(KORVANE_PROJECT_MEMBER)
#undef KORVANE_PROJECT_MEMBER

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
