#include "capture/camera_preview_controller.h"

#include <system_error>

namespace korvane {

void CameraPreviewController::startRecording(const std::filesystem::path& file) {
  if (!recorder_ || recorder_->isRecording()) return;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  recorder_->startRecording(file);
}

void CameraPreviewController::stopRecording() {
  if (recorder_ && recorder_->isRecording()) recorder_->stopRecording();
}

}  // namespace korvane
