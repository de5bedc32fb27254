#include "capture/permission_manager.h"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <utility>

#include "jobs/job.h"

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

unsigned PermissionManager::probe(const CapabilityChecks& checks, unsigned which) {
  unsigned found = 0;
  const std::pair<Check, const std::function<bool()>*> all[] = {{kScreen, &checks.screenRecording},
                                                                {kInput, &checks.accessibility},
                                                                {kMicrophone, &checks.microphone},
                                                                {kCamera, &checks.camera},
                                                                {kSpeech, &checks.speechRecognition}};
  for (const auto& [bit, function] : all)
    if ((which & bit) && check(*function)) found |= bit;
  return found;
}

void PermissionManager::apply(unsigned which, unsigned found) {
  if (which & kScreen)
    set(screenRecordingGranted_, found & kScreen, &PermissionManager::screenRecordingGrantedChanged);
  if (which & kInput)
    set(accessibilityGranted_, found & kInput, &PermissionManager::accessibilityGrantedChanged);
  if (which & kMicrophone)
    set(microphoneGranted_, found & kMicrophone, &PermissionManager::microphoneGrantedChanged);
  if (which & kCamera) set(cameraGranted_, found & kCamera, &PermissionManager::cameraGrantedChanged);
  if (which & kSpeech)
    set(speechRecognitionGranted_, found & kSpeech, &PermissionManager::speechRecognitionGrantedChanged);
}

void PermissionManager::run(unsigned which) {
  if (!checks_.inBackground) {
    apply(which, probe(checks_, which));
    return;
  }
  pending_ |= which;
  if (!running_) startPending();
}

// One round at a time, so that an older round's answer never lands after a newer one's.
void PermissionManager::startPending() {
  const unsigned which = std::exchange(pending_, 0u);
  running_ = true;
  runJob(
      this, "capability checks", [checks = checks_, which] { return probe(checks, which); },
      [this, which](JobOutcome<unsigned> outcome) {
        running_ = false;
        if (outcome.value) apply(which, *outcome.value);
        if (pending_) {
          startPending();
          return;
        }
        emit checksFinished();
      });
}

void PermissionManager::refreshAll() {
  run(kAll);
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
  run(kMicrophone);
}

void PermissionManager::requestCamera() {
  run(kCamera);
}

void PermissionManager::requestSpeechRecognition() {
  refreshLater(kSpeechRecognitionRecheckMs);
}

}  // namespace korvane
