#include "capture/camera_preview_controller.h"

#include <system_error>
#include <utility>

namespace korvane {

void CameraPreviewSink::writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) {
  std::optional<Picture> previous;
  state_.withLock([&](State& s) {
    previous = std::exchange(s.latest, Picture{std::move(picture), uptimeNs});
    ++s.count;
  });
  // The picture it replaces lets go of its buffer here, outside the lock.
}

std::optional<CameraPreviewSink::Picture> CameraPreviewSink::latest() const {
  return state_.withLock([](const State& s) { return s.latest; });
}

std::int64_t CameraPreviewSink::pictureCount() const {
  return state_.withLock([](const State& s) { return s.count; });
}

CameraPreviewController::~CameraPreviewController() {
  if (const std::shared_ptr<CameraPreviewPresenter> presenter = std::exchange(presenter_, nullptr))
    presenter->close();
}

void CameraPreviewController::startRecording(const std::filesystem::path& file) {
  if (!recorder_ || recorder_->isRecording()) return;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  recorder_->startRecording(file);
}

void CameraPreviewController::setCameraLostHandler(const void* owner, CameraLostHandler handler) {
  cameraLostOwner_ = owner;
  cameraLost_ = std::move(handler);
}

void CameraPreviewController::clearCameraLostHandler(const void* owner) {
  if (owner != cameraLostOwner_) return;
  cameraLostOwner_ = nullptr;
  cameraLost_ = nullptr;
}

void CameraPreviewController::reportCameraLost(const CameraLoss& loss) {
  // A copy: the handler may set another one.
  if (CameraLostHandler handler = cameraLost_) handler(loss);
}

void CameraPreviewController::stopRecording() {
  if (recorder_ && recorder_->isRecording()) recorder_->stopRecording();
}

}  // namespace korvane
