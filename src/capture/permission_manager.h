#pragma once

#include <QObject>

#include <functional>

namespace korvane {

// Linux asks no permission for the screen, the input devices, the microphone, the camera or
// speech recognition: each of the five is whether the thing can be used here.
struct CapabilityChecks {
  std::function<bool()> screenRecording;    // an X display with MIT-SHM
  std::function<bool()> accessibility;      // XInput2 for the pointer and key events
  std::function<bool()> microphone;         // a PulseAudio input (not a monitor)
  std::function<bool()> camera;             // a video node that can be opened as a camera
  std::function<bool()> speechRecognition;  // the speech model is installed
};

// Whether the five capabilities the application needs are there. The onboarding shows one
// row per flag and calls the request operations from its buttons; as nothing can be granted
// from here, a request checks again: at once for the microphone and the camera, after a delay
// for the others (time for the user to set up what was missing). Main thread only.
class PermissionManager : public QObject {
  Q_OBJECT

 public:
  static constexpr int kScreenRecordingRecheckMs = 3000;
  static constexpr int kAccessibilityRecheckMs = 2000;
  static constexpr int kSpeechRecognitionRecheckMs = 3000;

  // Runs `work` after `ms` milliseconds on the main thread; a QTimer by default.
  using Scheduler = std::function<void(int ms, std::function<void()> work)>;

  // Checks all five at once.
  explicit PermissionManager(CapabilityChecks checks, Scheduler scheduler = {}, QObject* parent = nullptr);

  bool screenRecordingGranted() const { return screenRecordingGranted_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  bool microphoneGranted() const { return microphoneGranted_; }
  bool cameraGranted() const { return cameraGranted_; }
  bool speechRecognitionGranted() const { return speechRecognitionGranted_; }

  // Checks all five again, in the order above.
  void refreshAll();
  void requestScreenRecording();
  void requestAccessibility();
  void requestMicrophone();
  void requestCamera();
  void requestSpeechRecognition();

 signals:
  void screenRecordingGrantedChanged(bool granted);
  void accessibilityGrantedChanged(bool granted);
  void microphoneGrantedChanged(bool granted);
  void cameraGrantedChanged(bool granted);
  void speechRecognitionGrantedChanged(bool granted);

 private:
  void refreshLater(int ms);
  static bool check(const std::function<bool()>& probe);
  void set(bool& field, bool value, void (PermissionManager::*changed)(bool));

  CapabilityChecks checks_;
  Scheduler scheduler_;
  bool screenRecordingGranted_ = false;
  bool accessibilityGranted_ = false;
  bool microphoneGranted_ = false;
  bool cameraGranted_ = false;
  bool speechRecognitionGranted_ = false;
};

}  // namespace korvane
