#include "capture/permission_manager.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace korvane {

PermissionManager::PermissionManager(CapabilityChecks checks, Scheduler scheduler, QObject* parent)
    : QObject(parent), checks_(std::move(checks)), scheduler_(std::move(scheduler)) {
  if (!scheduler_)
    scheduler_ = [](int ms, std::function<void()> work) { QTimer::singleShot(ms, std::move(work)); };
  refreshAll();
}

bool PermissionManager::check(const std::function<bool()>& probe) {
  try {
    return probe && probe();
  } catch (const std::exception&) {
    return false;
  }
}

void PermissionManager::set(bool& field, bool value, void (PermissionManager::*changed)(bool)) {
  if (field == value) return;
  field = value;
  emit(this->*changed)(value);
}

void PermissionManager::refreshAll() {
  set(screenRecordingGranted_, check(checks_.screenRecording),
      &PermissionManager::screenRecordingGrantedChanged);
  set(accessibilityGranted_, check(checks_.accessibility), &PermissionManager::accessibilityGrantedChanged);
  set(microphoneGranted_, check(checks_.microphone), &PermissionManager::microphoneGrantedChanged);
  set(cameraGranted_, check(checks_.camera), &PermissionManager::cameraGrantedChanged);
  set(speechRecognitionGranted_, check(checks_.speechRecognition),
      &PermissionManager::speechRecognitionGrantedChanged);
}

void PermissionManager::refreshLater(int ms) {
  scheduler_(ms, [self = QPointer<PermissionManager>(this)] {
    if (self) self->refreshAll();
  });
}

void PermissionManager::requestScreenRecording() {
  refreshLater(kScreenRecordingRecheckMs);
}

void PermissionManager::requestAccessibility() {
  refreshLater(kAccessibilityRecheckMs);
}

void PermissionManager::requestMicrophone() {
  set(microphoneGranted_, check(checks_.microphone), &PermissionManager::microphoneGrantedChanged);
}

void PermissionManager::requestCamera() {
  set(cameraGranted_, check(checks_.camera), &PermissionManager::cameraGrantedChanged);
}

void PermissionManager::requestSpeechRecognition() {
  refreshLater(kSpeechRecognitionRecheckMs);
}

}  // namespace korvane
