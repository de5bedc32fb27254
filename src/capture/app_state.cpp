#include "capture/app_state.h"

#include <utility>

namespace korvane {

namespace {

// Stores `value` and reports whether it differed from what was held.
template <class T>
bool assign(T& member, T value) {
  if (member == value) return false;
  member = std::move(value);
  return true;
}

}  // namespace

AppState::AppState(QObject* parent) : QObject(parent) {}
AppState::~AppState() = default;

void AppState::setIsRecording(bool value) {
  if (assign(isRecording_, value)) emit isRecordingChanged();
}

void AppState::setIsPaused(bool value) {
  if (assign(isPaused_, value)) emit isPausedChanged();
}

void AppState::setIsFinishing(bool value) {
  if (assign(isFinishing_, value)) emit isFinishingChanged();
}

void AppState::setSelectedSourceName(const std::string& value) {
  if (assign(selectedSourceName_, value)) emit selectedSourceNameChanged();
}

void AppState::setSelectedDisplayID(std::optional<std::uint32_t> value) {
  if (assign(selectedDisplayID_, value)) emit selectedDisplayIDChanged();
}

void AppState::setSelectedWindowID(std::optional<std::uint32_t> value) {
  if (assign(selectedWindowID_, value)) emit selectedWindowIDChanged();
}

void AppState::setSelectedAreaRect(std::optional<RectD> value) {
  if (assign(selectedAreaRect_, value)) emit selectedAreaRectChanged();
}

void AppState::setCaptureMode(CaptureMode value) {
  if (assign(captureMode_, value)) emit captureModeChanged();
}

void AppState::setSelectedIOSDeviceID(std::optional<std::string> value) {
  if (assign(selectedIOSDeviceID_, std::move(value))) emit selectedIOSDeviceIDChanged();
}

void AppState::setMicrophoneEnabled(bool value) {
  if (assign(microphoneEnabled_, value)) emit microphoneEnabledChanged();
}

void AppState::setMicrophoneDeviceID(std::optional<std::string> value) {
  if (assign(microphoneDeviceID_, std::move(value))) emit microphoneDeviceIDChanged();
}

void AppState::setSystemAudioEnabled(bool value) {
  if (assign(systemAudioEnabled_, value)) emit systemAudioEnabledChanged();
}

void AppState::setWebcamEnabled(bool value) {
  if (assign(webcamEnabled_, value)) emit webcamEnabledChanged();
}

void AppState::setWebcamDeviceID(std::optional<std::string> value) {
  if (assign(webcamDeviceID_, std::move(value))) emit webcamDeviceIDChanged();
}

void AppState::setHideDesktopIcons(bool value) {
  if (assign(hideDesktopIcons_, value)) emit hideDesktopIconsChanged();
}

}  // namespace korvane
