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
  // Whether the checks run off the main thread (the standard ones talk to the X server, the
  // sound server and the video devices, which may take a while to answer); otherwise they run
  // at once, on the caller's thread.
  bool inBackground = false;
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

  // Checks all five at once. Checks in the background report through the signals below once
  // they are done; until the first have, every flag is false and isChecking() is true.
  explicit PermissionManager(CapabilityChecks checks, Scheduler scheduler = {}, QObject* parent = nullptr);

  bool screenRecordingGranted() const { return screenRecordingGranted_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  bool microphoneGranted() const { return microphoneGranted_; }
  bool cameraGranted() const { return cameraGranted_; }
  bool speechRecognitionGranted() const { return speechRecognitionGranted_; }

  // Checks all five again, in the order above.
  void refreshAll();
  // Whether checks are running in the background or due to run.
  bool isChecking() const { return running_ || pending_ != 0; }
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

  // A round of checks in the background has finished.
  void checksFinished();

 private:
  // The checks of one round: a bit per capability, in the order of the flags.
  enum Check : unsigned { kScreen = 1, kInput = 2, kMicrophone = 4, kCamera = 8, kSpeech = 16, kAll = 31 };
  void run(unsigned which);
  void startPending();
  void apply(unsigned which, unsigned found);
  static unsigned probe(const CapabilityChecks& checks, unsigned which);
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
  bool running_ = false;  // a round runs in the background
  unsigned pending_ = 0;  // the checks asked for while it runs
};

}  // namespace korvane
