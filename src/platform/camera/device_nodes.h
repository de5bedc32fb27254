#pragma once

// The video device nodes (/dev/video*) as the camera check sees them: a list of nodes and,
// for an open node, the driver's requests. Tests give a fake with the same behaviour.

#include <filesystem>
#include <memory>
#include <vector>

namespace korvane::camera {

// One open node; closed when dropped.
class DeviceNode {
 public:
  virtual ~DeviceNode() = default;
  // A V4L2 request (VIDIOC_*) with its argument; 0 when it succeeded, else the errno value.
  virtual int request(unsigned long code, void* argument) = 0;
};

class DeviceNodes {
 public:
  virtual ~DeviceNodes() = default;
  // The nodes that may be cameras, in order of their number.
  virtual std::vector<std::filesystem::path> list() const = 0;
  // Opens a node for reading the driver's answers (not for streaming); none with `error`
  // set to the errno value when it cannot be opened.
  virtual std::unique_ptr<DeviceNode> open(const std::filesystem::path& node, int& error) const = 0;
};

// The system's own nodes in /dev (or in `folder`).
class SystemDeviceNodes : public DeviceNodes {
 public:
  explicit SystemDeviceNodes(std::filesystem::path folder = "/dev") : folder_(std::move(folder)) {}
  std::vector<std::filesystem::path> list() const override;
  std::unique_ptr<DeviceNode> open(const std::filesystem::path& node, int& error) const override;

 private:
  std::filesystem::path folder_;
};

}  // namespace korvane::camera
