#pragma once

// The editor's state in groups of values that change together and are watched
// together: how the canvas frames the recording, the cursor and its effects,
// the caption style, the webcam, the audio mix, the regions on the timeline
// and the recorded input. (The playhead is the playback clock's,
// editor/playback_clock.h.) Each group is a plain value
// type; the editor keeps one of each, emits one change signal per group, and
// a render snapshot copies or shares them.
//
// Each group's members are listed once, in a table:
//   X(arg, type, name, Name, initial value)
// `arg` is passed through untouched, so that a user of a table can say which
// group a member belongs to.

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/annotation.h"
#include "model/auto_duck.h"
#include "model/code_typing_region.h"
#include "model/color.h"
#include "model/geometry.h"
#include "model/regions.h"
#include "model/telemetry.h"

namespace korvane {

// Initial colours: the system indigo, purple and blue, and yellow at 40 %.
inline constexpr Color kInitialBackgroundColor{0x58 / 255.0, 0x56 / 255.0, 0xD6 / 255.0, 1.0};
inline constexpr Color kInitialGradientColor1{0xAF / 255.0, 0x52 / 255.0, 0xDE / 255.0, 1.0};
inline constexpr Color kInitialGradientColor2{0x00 / 255.0, 0x7A / 255.0, 0xFF / 255.0, 1.0};
inline constexpr Color kInitialClickEffectColor{1.0, 0xCC / 255.0, 0x00 / 255.0, 0.4};

// The canvas: aspect ratio, background, shadow, corners, and where and how
// large the recording sits in the output frame.
#define KORVANE_CANVAS_SETTINGS(X, arg)                                                 \
  X(arg, AspectRatioOption, aspectRatio, AspectRatio, AspectRatioOption::sixteenByNine) \
  X(arg, std::string, backgroundType, BackgroundType, "gradient")                       \
  X(arg, double, backgroundPadding, BackgroundPadding, 0.05)                            \
  X(arg, std::string, wallpaperPresetID, WallpaperPresetID, "sequoia-dark")             \
  X(arg, std::optional<std::string>, customWallpaperPath, CustomWallpaperPath, {})      \
  X(arg, Color, backgroundColor, BackgroundColor, kInitialBackgroundColor)              \
  X(arg, Color, gradientColor1, GradientColor1, kInitialGradientColor1)                 \
  X(arg, Color, gradientColor2, GradientColor2, kInitialGradientColor2)                 \
  X(arg, double, shadowIntensity, ShadowIntensity, 0.47)                                \
  X(arg, double, shadowBlur, ShadowBlur, 20.0)                                          \
  X(arg, double, windowCornerRadius, WindowCornerRadius, 16.0)                          \
  X(arg, double, recordingOffsetX, RecordingOffsetX, 0.0)                               \
  X(arg, double, recordingOffsetY, RecordingOffsetY, 0.0)                               \
  X(arg, double, recordingZoom, RecordingZoom, 1.0)                                     \
  X(arg, double, recordingPositionX, RecordingPositionX, 0.0)                           \
  X(arg, double, recordingPositionY, RecordingPositionY, 0.0)

// The cursor, click effects and sounds, and the keystroke badge.
#define KORVANE_CURSOR_SETTINGS(X, arg)                                       \
  X(arg, bool, showCursor, ShowCursor, true)                                  \
  X(arg, bool, smoothCursorMovement, SmoothCursorMovement, true)              \
  X(arg, double, cursorSize, CursorSize, 1.0)                                 \
  X(arg, std::string, clickEffect, ClickEffect, "highlight")                  \
  X(arg, Color, clickEffectColor, ClickEffectColor, kInitialClickEffectColor) \
  X(arg, double, clickEffectSize, ClickEffectSize, 40.0)                      \
  X(arg, double, clickSoundVolume, ClickSoundVolume, 0.0)                     \
  X(arg, std::set<double>, disabledClickTimes, DisabledClickTimes, {})        \
  X(arg, bool, showKeystrokes, ShowKeystrokes, false)                         \
  X(arg, double, keystrokeDisplayDuration, KeystrokeDisplayDuration, 2.0)

// How captions look and where they sit.
#define KORVANE_CAPTION_STYLE(X, arg)                                                        \
  X(arg, bool, showTranscript, ShowTranscript, false)                                        \
  X(arg, std::string, transcriptBackgroundColorHex, TranscriptBackgroundColorHex, "#000000") \
  X(arg, double, transcriptBackgroundOpacity, TranscriptBackgroundOpacity, 0.75)             \
  X(arg, double, transcriptBackgroundCornerRadius, TranscriptBackgroundCornerRadius, 0.5)    \
  X(arg, std::string, transcriptTextColorHex, TranscriptTextColorHex, "#FFFFFF")             \
  X(arg, double, transcriptFontSize, TranscriptFontSize, 0.032)                              \
  X(arg, double, transcriptPositionX, TranscriptPositionX, 0.5)                              \
  X(arg, double, transcriptPositionY, TranscriptPositionY, 0.92)

// The webcam overlay.
#define KORVANE_WEBCAM_SETTINGS(X, arg)                                      \
  X(arg, bool, showWebcam, ShowWebcam, true)                                 \
  X(arg, std::string, webcamShape, WebcamShape, "square")                    \
  X(arg, double, webcamSize, WebcamSize, 0.25)                               \
  X(arg, double, webcamCornerRadius, WebcamCornerRadius, 0.15)               \
  X(arg, double, webcamBaseOpacity, WebcamBaseOpacity, 1.0)                  \
  X(arg, bool, webcamBorderEnabled, WebcamBorderEnabled, true)               \
  X(arg, double, webcamBorderWidth, WebcamBorderWidth, 2.0)                  \
  X(arg, std::string, webcamBorderColorHex, WebcamBorderColorHex, "#FFFFFF") \
  X(arg, double, webcamBorderOpacity, WebcamBorderOpacity, 0.3)              \
  X(arg, double, webcamPositionX, WebcamPositionX, 0.85)                     \
  X(arg, double, webcamPositionY, WebcamPositionY, 0.15)                     \
  X(arg, double, webcamZoom, WebcamZoom, 1.0)                                \
  X(arg, double, webcamFocusX, WebcamFocusX, 0.5)                            \
  X(arg, double, webcamFocusY, WebcamFocusY, 0.5)                            \
  X(arg, bool, webcamMirrored, WebcamMirrored, false)                        \
  X(arg, CameraFilter, webcamFilter, WebcamFilter, CameraFilter::none)       \
  X(arg, std::optional<std::string>, webcamBackgroundImagePath, WebcamBackgroundImagePath, {})

// Levels, mutes and ducking of the recorded channels and the single
// background-music track.
#define KORVANE_AUDIO_MIX_SETTINGS(X, arg)                                      \
  X(arg, double, micVolume, MicVolume, 1.0)                                     \
  X(arg, double, systemAudioVolume, SystemAudioVolume, 1.0)                     \
  X(arg, bool, micMuted, MicMuted, false)                                       \
  X(arg, bool, systemMuted, SystemMuted, false)                                 \
  X(arg, std::optional<AutoDuck>, micAutoDuck, MicAutoDuck, {})                 \
  X(arg, std::optional<AutoDuck>, systemAudioAutoDuck, SystemAudioAutoDuck, {}) \
  X(arg, double, bgMusicVolume, BgMusicVolume, 0.3)                             \
  X(arg, bool, bgMusicMuted, BgMusicMuted, false)

// Everything placed on the timeline, and how automatic zoom makes zoom regions.
#define KORVANE_TIMELINE_REGIONS(X, arg)                                               \
  X(arg, std::vector<ZoomRegionModel>, zoomRegions, ZoomRegions, {})                   \
  X(arg, std::vector<TrimRegionModel>, trimRegions, TrimRegions, {})                   \
  X(arg, std::vector<SpeedRegionModel>, speedRegions, SpeedRegions, {})                \
  X(arg, std::vector<AnnotationModel>, annotations, Annotations, {})                   \
  X(arg, std::vector<CodeTypingRegionModel>, codeTypingRegions, CodeTypingRegions, {}) \
  X(arg, std::vector<CameraPositionModel>, cameraPositions, CameraPositions, {})       \
  X(arg, std::vector<AudioGainRegionModel>, micGainRegions, MicGainRegions, {})        \
  X(arg, std::vector<AudioGainRegionModel>, systemGainRegions, SystemGainRegions, {})  \
  X(arg, std::vector<BGMusicRegionModel>, musicRegions, MusicRegions, {})              \
  X(arg, bool, autoZoomEnabled, AutoZoomEnabled, false)                                \
  X(arg, double, autoZoomScale, AutoZoomScale, 2.0)                                    \
  X(arg, double, autoZoomDuration, AutoZoomDuration, 2.0)

// The pointer, clicks and keys recorded with the movie, on the telemetry's
// time base, and the captured area they are placed in.
#define KORVANE_RECORDED_INPUT(X, arg)                               \
  X(arg, std::vector<MouseClickEvent>, mouseClicks, MouseClicks, {}) \
  X(arg, std::vector<MouseMoveEvent>, mouseMoves, MouseMoves, {})    \
  X(arg, std::vector<KeystrokeEvent>, keystrokes, Keystrokes, {})    \
  X(arg, double, telemetryStart, TelemetryStart, 0.0)                \
  X(arg, double, telemetryDuration, TelemetryDuration, 0.0)          \
  X(arg, double, recordingWidth, RecordingWidth, 1920.0)             \
  X(arg, double, recordingHeight, RecordingHeight, 1080.0)           \
  X(arg, double, captureOriginX, CaptureOriginX, 0.0)                \
  X(arg, double, captureOriginY, CaptureOriginY, 0.0)

// Every group: G(type, member name, Name, table).
#define KORVANE_EDITOR_SETTING_GROUPS(G)                              \
  G(CanvasSettings, canvas, Canvas, KORVANE_CANVAS_SETTINGS)          \
  G(CursorSettings, cursor, Cursor, KORVANE_CURSOR_SETTINGS)          \
  G(CaptionStyle, captionStyle, CaptionStyle, KORVANE_CAPTION_STYLE)  \
  G(WebcamSettings, webcam, Webcam, KORVANE_WEBCAM_SETTINGS)          \
  G(AudioMixSettings, audioMix, AudioMix, KORVANE_AUDIO_MIX_SETTINGS) \
  G(TimelineRegions, regions, Regions, KORVANE_TIMELINE_REGIONS)      \
  G(RecordedInput, recordedInput, RecordedInput, KORVANE_RECORDED_INPUT)

// Every member of every group: X(group member name, type, name, Name, initial).
#define KORVANE_EDITOR_SETTING_FIELDS(X)  \
  KORVANE_CANVAS_SETTINGS(X, canvas)      \
  KORVANE_CURSOR_SETTINGS(X, cursor)      \
  KORVANE_CAPTION_STYLE(X, captionStyle)  \
  KORVANE_WEBCAM_SETTINGS(X, webcam)      \
  KORVANE_AUDIO_MIX_SETTINGS(X, audioMix) \
  KORVANE_TIMELINE_REGIONS(X, regions)    \
  KORVANE_RECORDED_INPUT(X, recordedInput)

#define KORVANE_SETTINGS_MEMBER(arg, Type, name, Name, initial) Type name = initial;
#define KORVANE_SETTINGS_STRUCT(Group, group, GroupName, TABLE)   \
  struct Group {                                                  \
    TABLE(KORVANE_SETTINGS_MEMBER, _)                             \
    friend bool operator==(const Group&, const Group&) = default; \
  };
KORVANE_EDITOR_SETTING_GROUPS(KORVANE_SETTINGS_STRUCT)
#undef KORVANE_SETTINGS_STRUCT
#undef KORVANE_SETTINGS_MEMBER

}  // namespace korvane
