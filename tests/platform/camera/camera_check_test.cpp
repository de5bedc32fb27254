#include "platform/camera/camera_check.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "capture/recording_error.h"

namespace korvane::camera {
namespace {

// Nodes that answer as the test says, with the driver's request codes and structures.
struct FakeNode {
  int openError = 0;
  __u32 deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::string card = "Camera";
  std::string bus;
  int formats = 1;
};

class FakeNodes : public DeviceNodes {
 public:
  std::map<std::filesystem::path, FakeNode> nodes;

  std::vector<std::filesystem::path> list() const override {
    std::vector<std::filesystem::path> paths;
    for (const auto& [path, node] : nodes) paths.push_back(path);
    return paths;
  }
  std::unique_ptr<DeviceNode> open(const std::filesystem::path& path, int& error) const override {
    const FakeNode& node = nodes.at(path);
    error = node.openError;
    if (error) return nullptr;
    return std::make_unique<Open>(node);
  }

 private:
  class Open : public DeviceNode {
   public:
    explicit Open(FakeNode node) : node_(std::move(node)) {}
    int request(unsigned long code, void* argument) override {
      if (code == VIDIOC_QUERYCAP) {
        auto& cap = *static_cast<v4l2_capability*>(argument);
        std::memset(&cap, 0, sizeof cap);
        std::strncpy(reinterpret_cast<char*>(cap.card), node_.card.c_str(), sizeof cap.card - 1);
        std::strncpy(reinterpret_cast<char*>(cap.bus_info), node_.bus.c_str(), sizeof cap.bus_info - 1);
        cap.capabilities = node_.deviceCaps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE;
        cap.device_caps = node_.deviceCaps;
        return 0;
      }
      if (code == VIDIOC_ENUM_FMT) {
        auto& format = *static_cast<v4l2_fmtdesc*>(argument);
        if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || static_cast<int>(format.index) >= node_.formats)
          return EINVAL;
        format.pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
      }
      return ENOTTY;  // anything else (streaming above all) is not expected of the check
    }

   private:
    FakeNode node_;
  };
};

TEST(V4L2CameraCheck, WithoutACameraTheStartFails) {
  auto nodes = std::make_shared<FakeNodes>();
  // Nodes that are no camera: a metadata node, an output, a node without formats, one we
  // may not open.
  nodes->nodes["/dev/video1"] = FakeNode{0, V4L2_CAP_META_CAPTURE, "Camera", "usb-1", 1};
  nodes->nodes["/dev/video2"] = FakeNode{0, V4L2_CAP_VIDEO_OUTPUT, "Loopback", "", 1};
  nodes->nodes["/dev/video3"] = FakeNode{0, V4L2_CAP_VIDEO_CAPTURE, "Grabber", "pci-3", 0};
  nodes->nodes["/dev/video4"] = FakeNode{EACCES, V4L2_CAP_VIDEO_CAPTURE, "Camera", "usb-4", 1};
  EXPECT_TRUE(availableCameras(*nodes).empty());
  V4L2CameraCheck check(nodes);
  try {
    check.startCapture("usb-1");
    FAIL() << "started without a camera";
  } catch (const RecordingError& e) {
    EXPECT_EQ(e.code(), RecordingError::Code::captureConfigurationFailed);
    EXPECT_STREQ(e.what(), "Failed to configure screen capture.");
  }
  EXPECT_THROW(V4L2CameraCheck(std::make_shared<FakeNodes>()).startCapture(""), RecordingError);
}

TEST(V4L2CameraCheck, TakesTheChosenCameraOrTheFirstWhenItIsGone) {
  auto nodes = std::make_shared<FakeNodes>();
  nodes->nodes["/dev/video0"] = FakeNode{0, V4L2_CAP_VIDEO_CAPTURE, "Integrated", "usb-0000:00:14.0-5", 2};
  nodes->nodes["/dev/video1"] = FakeNode{0, V4L2_CAP_META_CAPTURE, "Integrated", "usb-0000:00:14.0-5", 1};
  nodes->nodes["/dev/video2"] = FakeNode{0, V4L2_CAP_VIDEO_CAPTURE, "Desk camera", "", 1};
  const auto cameras = availableCameras(*nodes);
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0], (CameraInfo{"usb-0000:00:14.0-5", "Integrated", "/dev/video0"}));
  EXPECT_EQ(cameras[1], (CameraInfo{"/dev/video2", "Desk camera", "/dev/video2"}));

  V4L2CameraCheck check(nodes);
  check.startCapture("/dev/video2");
  EXPECT_EQ(check.camera()->name, "Desk camera");
  check.startCapture("usb-unplugged");
  EXPECT_EQ(check.camera()->node, "/dev/video0");
  check.stopCapture();
}

// On this machine: the system's nodes are listed without failing, and every camera found
// has a node under /dev.
TEST(V4L2CameraCheck, SystemNodesAreListedSafely) {
  const SystemDeviceNodes nodes;
  for (const CameraInfo& camera : availableCameras(nodes)) EXPECT_EQ(camera.node.parent_path(), "/dev");
  EXPECT_TRUE(SystemDeviceNodes("/nonexistent").list().empty());
}

}  // namespace
}  // namespace korvane::camera
