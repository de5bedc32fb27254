#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

#include "capture/camera_preview_controller.h"
#include "capture/capture_mode.h"
#include "model/geometry.h"

namespace korvane {

// The application's one recording configuration: what to record, with which devices and
// options, and the recording flags (recording, paused, finishing). Lives on the main thread
// for the whole run.
//
// Every property notifies through its own signal, and only when a write changes its value;
// writing the value it already holds stores it silently.
//
// Global rectangles (the selected area, display and window frames, pointer positions) are
// in the X screen's root coordinates: pixels, origin at the top-left corner, y downward.
class AppState : public QObject {
  Q_OBJECT

 public:
  explicit AppState(QObject* parent = nullptr);
  ~AppState() override;

  bool isRecording() const { return isRecording_; }
  void setIsRecording(bool value);

  bool isPaused() const { return isPaused_; }
  void setIsPaused(bool value);

  // The last recording stopped and its session folder is being finished (its channel files
  // made ordinary, its telemetry written); no recording starts meanwhile.
  bool isFinishing() const { return isFinishing_; }
  void setIsFinishing(bool value);

  const std::string& selectedSourceName() const { return selectedSourceName_; }
  void setSelectedSourceName(const std::string& value);

  // The display the area was drawn on.
  std::optional<std::uint32_t> selectedDisplayID() const { return selectedDisplayID_; }
  void setSelectedDisplayID(std::optional<std::uint32_t> value);

  std::optional<std::uint32_t> selectedWindowID() const { return selectedWindowID_; }
  void setSelectedWindowID(std::optional<std::uint32_t> value);

  // The area to record, in global coordinates.
  std::optional<RectD> selectedAreaRect() const { return selectedAreaRect_; }
  void setSelectedAreaRect(std::optional<RectD> value);

  CaptureMode captureMode() const { return captureMode_; }
  void setCaptureMode(CaptureMode value);

  const std::optional<std::string>& selectedIOSDeviceID() const { return selectedIOSDeviceID_; }
  void setSelectedIOSDeviceID(std::optional<std::string> value);

  bool microphoneEnabled() const { return microphoneEnabled_; }
  void setMicrophoneEnabled(bool value);

  // None means the system's default input.
  const std::optional<std::string>& microphoneDeviceID() const { return microphoneDeviceID_; }
  void setMicrophoneDeviceID(std::optional<std::string> value);

  bool systemAudioEnabled() const { return systemAudioEnabled_; }
  void setSystemAudioEnabled(bool value);

  bool webcamEnabled() const { return webcamEnabled_; }
  void setWebcamEnabled(bool value);

  const std::optional<std::string>& webcamDeviceID() const { return webcamDeviceID_; }
  void setWebcamDeviceID(std::optional<std::string> value);

  // The webcam preview window and its movie recorder; not observed.
  CameraPreviewController& cameraPreview() { return cameraPreview_; }

  bool hideDesktopIcons() const { return hideDesktopIcons_; }
  void setHideDesktopIcons(bool value);

 signals:
  void isRecordingChanged();
  void isPausedChanged();
  void isFinishingChanged();
  void selectedSourceNameChanged();
  void selectedDisplayIDChanged();
  void selectedWindowIDChanged();
  void selectedAreaRectChanged();
  void captureModeChanged();
  void selectedIOSDeviceIDChanged();
  void microphoneEnabledChanged();
  void microphoneDeviceIDChanged();
  void systemAudioEnabledChanged();
  void webcamEnabledChanged();
  void webcamDeviceIDChanged();
  void hideDesktopIconsChanged();

 private:
  bool isRecording_ = false;
  bool isPaused_ = false;
  bool isFinishing_ = false;
  std::string selectedSourceName_;
  std::optional<std::uint32_t> selectedDisplayID_;
  std::optional<std::uint32_t> selectedWindowID_;
  std::optional<RectD> selectedAreaRect_;
  CaptureMode captureMode_ = CaptureMode::display;
  std::optional<std::string> selectedIOSDeviceID_;
  bool microphoneEnabled_ = true;
  std::optional<std::string> microphoneDeviceID_;
  bool systemAudioEnabled_ = true;
  bool webcamEnabled_ = false;
  std::optional<std::string> webcamDeviceID_;
  CameraPreviewController cameraPreview_;
  bool hideDesktopIcons_ = false;  // the icons are shown until the user hides them
};

}  // namespace korvane
