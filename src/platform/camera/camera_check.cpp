#include "platform/camera/camera_check.h"

#include <linux/videodev2.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

#include "capture/recording_error.h"

namespace korvane::camera {

Q_LOGGING_CATEGORY(lcCamera, "korvane.camera")

namespace {

std::string text(const __u8* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes),
                     strnlen(reinterpret_cast<const char*>(bytes), size));
}

// What the node at `path` is, when it is a camera.
std::optional<CameraInfo> probe(const DeviceNodes& nodes, const std::filesystem::path& path) {
  int error = 0;
  const std::unique_ptr<DeviceNode> node = nodes.open(path, error);
  if (!node) {
    qCDebug(lcCamera).noquote() << "WebcamCaptureManager:" << path.c_str()
                                << "cannot be opened:" << std::strerror(error);
    return std::nullopt;
  }
  v4l2_capability capability{};
  if (node->request(VIDIOC_QUERYCAP, &capability) != 0) return std::nullopt;
  const __u32 caps =
      (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return std::nullopt;  // an output, a metadata node, a radio
  v4l2_fmtdesc format{};
  format.index = 0;
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (node->request(VIDIOC_ENUM_FMT, &format) != 0) return std::nullopt;
  CameraInfo camera;
  camera.node = path;
  camera.name = text(capability.card, sizeof capability.card);
  camera.uniqueID = text(capability.bus_info, sizeof capability.bus_info);
  if (camera.uniqueID.empty()) camera.uniqueID = path.string();
  if (camera.name.empty()) camera.name = path.filename().string();
  return camera;
}

}  // namespace

std::vector<CameraInfo> availableCameras(const DeviceNodes& nodes) {
  std::vector<CameraInfo> cameras;
  for (const std::filesystem::path& path : nodes.list())
    if (auto camera = probe(nodes, path)) cameras.push_back(std::move(*camera));
  return cameras;
}

V4L2CameraCheck::V4L2CameraCheck(std::shared_ptr<const DeviceNodes> nodes) : nodes_(std::move(nodes)) {}

void V4L2CameraCheck::startCapture(const std::string& deviceID) {
  camera_.reset();
  const std::vector<CameraInfo> cameras = availableCameras(*nodes_);
  const auto chosen = std::find_if(cameras.begin(), cameras.end(), [&](const CameraInfo& c) {
    return c.uniqueID == deviceID || c.node.string() == deviceID;
  });
  if (chosen != cameras.end())
    camera_ = *chosen;
  else if (!cameras.empty())
    camera_ = cameras.front();  // the chosen camera was unplugged: the first one stands in
  else
    throw RecordingError::captureConfigurationFailed();
  qCInfo(lcCamera).noquote() << "WebcamCaptureManager: camera" << camera_->name.c_str() << "at"
                             << camera_->node.c_str();
}

void V4L2CameraCheck::stopCapture() {}

}  // namespace korvane::camera
