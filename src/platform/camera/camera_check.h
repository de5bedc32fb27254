#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_platform.h"
#include "platform/camera/device_nodes.h"

namespace korvane::camera {

// A camera: a node whose driver says it captures video and offers at least one format.
struct CameraInfo {
  std::string uniqueID;  // where it is plugged in (the driver's bus information), else the node
  std::string name;      // the driver's name for the card
  std::filesystem::path node;

  friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

// The cameras among `nodes`, in node order. A node that cannot be opened or answers
// otherwise is left out; never fails.
std::vector<CameraInfo> availableCameras(const DeviceNodes& nodes);

// The camera check of a recording: the chosen camera (or, when it is gone, the first one)
// must answer with its capabilities and a format; otherwise the start fails with
// RecordingError::captureConfigurationFailed ("Failed to configure screen capture."). It
// only asks, it does not stream: the webcam preview window records the same camera, and a
// second stream would be refused. Its camera sink gets no pictures.
class V4L2CameraCheck : public WebcamCaptureManager {
 public:
  explicit V4L2CameraCheck(std::shared_ptr<const DeviceNodes> nodes);
  void startCapture(const std::string& deviceID) override;
  void stopCapture() override;

  // The camera the last start checked.
  const std::optional<CameraInfo>& camera() const { return camera_; }

 private:
  std::shared_ptr<const DeviceNodes> nodes_;
  std::optional<CameraInfo> camera_;
};

}  // namespace korvane::camera
