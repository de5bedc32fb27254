#include "platform/camera/device_nodes.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace korvane::camera {

namespace {

class SystemNode : public DeviceNode {
 public:
  explicit SystemNode(int fd) : fd_(fd) {}
  ~SystemNode() override { ::close(fd_); }
  int request(unsigned long code, void* argument) override {
    int rc;
    do {
      rc = ::ioctl(fd_, code, argument);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno : 0;
  }

 private:
  int fd_;
};

// The number of "videoN", or -1 for another name.
int videoNumber(const std::string& name) {
  if (name.rfind("video", 0) != 0 || name.size() == 5) return -1;
  const std::string digits = name.substr(5);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits.size() > 6)
    return -1;
  return std::stoi(digits);
}

}  // namespace

std::vector<std::filesystem::path> SystemDeviceNodes::list() const {
  std::vector<std::pair<int, std::filesystem::path>> found;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const int number = videoNumber(it->path().filename().string());
    if (number >= 0 && it->is_character_file(ec)) found.emplace_back(number, it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> nodes;
  for (auto& [number, path] : found) nodes.push_back(std::move(path));
  return nodes;
}

std::unique_ptr<DeviceNode> SystemDeviceNodes::open(const std::filesystem::path& node, int& error) const {
  // Non-blocking, and never made the controlling terminal or kept across exec; reading the
  // driver's answers needs no exclusive hold, so a camera in use elsewhere still answers.
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<SystemNode>(fd);
}

}  // namespace korvane::camera
