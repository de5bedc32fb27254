#include "ui/recording/remembered_choices.h"

#include <QSettings>
#include <QVariant>

#include <algorithm>

#include "capture/app_state.h"
#include "capture/capture_mode.h"

namespace korvane::ui::recording {

namespace UserSettings {

bool readBool(QSettings& settings, const char* key, bool fallback) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) return fallback;
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString();
    if (text == "true") return true;
    if (text == "false") return false;
  }
  return fallback;
}

std::optional<std::string> readText(QSettings& settings, const char* key) {
  const QVariant value = settings.value(key);
  if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString().toStdString();
}

bool lastMicrophoneEnabled(QSettings& settings) {
  return readBool(settings, kLastMicrophoneEnabledKey, true);
}
bool lastSystemAudioEnabled(QSettings& settings) {
  return readBool(settings, kLastSystemAudioEnabledKey, true);
}
bool lastWebcamEnabled(QSettings& settings) {
  return readBool(settings, kLastWebcamEnabledKey, false);
}

}  // namespace UserSettings

void restoreRecordingChoices(AppState& state, QSettings& settings,
                             const std::vector<AudioDeviceInfo>& microphones,
                             const std::vector<camera::CameraDevice>& cameras) {
  state.setMicrophoneEnabled(UserSettings::lastMicrophoneEnabled(settings));
  state.setSystemAudioEnabled(UserSettings::lastSystemAudioEnabled(settings));
  state.setWebcamEnabled(UserSettings::lastWebcamEnabled(settings));

  const std::optional<std::string> savedCamera = UserSettings::readText(settings, kLastWebcamDeviceIDKey);
  const bool savedCameraThere =
      savedCamera && std::any_of(cameras.begin(), cameras.end(),
                                 [&](const camera::CameraDevice& c) { return c.uniqueID == *savedCamera; });
  if (savedCameraThere)
    state.setWebcamDeviceID(savedCamera);
  else if (state.webcamEnabled() && !cameras.empty())
    state.setWebcamDeviceID(cameras.front().uniqueID);
  if (state.webcamEnabled() && state.webcamDeviceID()) state.cameraPreview().show(*state.webcamDeviceID());

  if (const auto mode = UserSettings::readText(settings, kLastCaptureModeKey))
    if (const auto restored = captureModeFromRawValue(*mode)) state.setCaptureMode(*restored);

  const std::optional<std::string> savedMic = UserSettings::readText(settings, kLastMicrophoneDeviceIDKey);
  const bool savedMicThere =
      savedMic && std::any_of(microphones.begin(), microphones.end(),
                              [&](const AudioDeviceInfo& m) { return m.id == *savedMic; });
  if (savedMicThere)
    state.setMicrophoneDeviceID(savedMic);
  else if (!microphones.empty())
    state.setMicrophoneDeviceID(microphones.front().id);
}

}  // namespace korvane::ui::recording
