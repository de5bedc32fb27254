#pragma once

// The recording choices kept between launches, in the application's settings: the capture
// mode, the camera, the microphone and the audio switches, and how the panel puts them back.

#include <optional>
#include <string>
#include <vector>

#include "capture/audio_devices.h"
#include "platform/camera/webcam.h"

class QSettings;

namespace korvane {
class AppState;
}

namespace korvane::ui::recording {

inline constexpr const char* kLastCaptureModeKey = "lastCaptureMode";
inline constexpr const char* kLastWebcamEnabledKey = "lastWebcamEnabled";
inline constexpr const char* kLastWebcamDeviceIDKey = "lastWebcamDeviceID";
inline constexpr const char* kLastMicrophoneEnabledKey = "lastMicrophoneEnabled";
inline constexpr const char* kLastMicrophoneDeviceIDKey = "lastMicrophoneDeviceID";
inline constexpr const char* kLastSystemAudioEnabledKey = "lastSystemAudioEnabled";

// The three switches. A stored Boolean is taken as it is; the settings file stores Booleans
// as the texts "true" and "false", which count as Booleans too. An absent key, or any other
// value, gives the default.
namespace UserSettings {
bool lastMicrophoneEnabled(QSettings& settings);   // default true
bool lastSystemAudioEnabled(QSettings& settings);  // default true
bool lastWebcamEnabled(QSettings& settings);       // default false
// The Boolean under `key`, or `fallback`.
bool readBool(QSettings& settings, const char* key, bool fallback);
// The text under `key`, if one is stored.
std::optional<std::string> readText(QSettings& settings, const char* key);
}  // namespace UserSettings

// The choices put back into `state` from `settings` when the panel shows, given the inputs
// and cameras found: the three switches, the camera (the stored one when it is there, else
// the first while the webcam is on), the webcam preview opened for it when the webcam is on,
// the capture mode (one of the five stored texts, else unchanged) and the microphone (the
// stored one when it is there, else the first). Never writes the settings itself.
void restoreRecordingChoices(AppState& state, QSettings& settings,
                             const std::vector<AudioDeviceInfo>& microphones,
                             const std::vector<camera::CameraDevice>& cameras);

}  // namespace korvane::ui::recording
