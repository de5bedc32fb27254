#pragma once

// The iPhones and iPads attached to the computer, as a recording sees them. Linux offers no
// way to receive an iOS device's screen over USB: a device may be found and named (over
// usbmuxd, with libimobiledevice), but its capture fails to start with "Failed to configure
// screen capture.". Tests plug in a device source that delivers pictures of its own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_platform.h"

namespace korvane {

// What the recording panel says of a device that Linux lists but cannot record.
inline constexpr const char* kIOSScreensNotRecordable = "iPhone and iPad screens cannot be recorded on Linux";

class IOSDeviceSource {
 public:
  // The bounds a device without a known format records with: an iPhone's portrait screen.
  static constexpr int kDefaultWidth = 1170;
  static constexpr int kDefaultHeight = 2532;

  virtual ~IOSDeviceSource() = default;
  // The attached devices, in discovery order, each once; found anew on every call.
  virtual std::vector<IOSDeviceInfo> availableDevices() = 0;
  // The capture of one device's screen and sound into the display and systemAudio sinks.
  virtual std::unique_ptr<IOSCaptureManager> makeCapture(const CaptureSinks& sinks) = 0;

  // The first device of availableDevices() with this identifier.
  std::optional<IOSDeviceInfo> device(const std::string& uniqueID);
};

// A capture that cannot run here: its start fails with captureConfigurationFailed.
class UnavailableIOSCapture : public IOSCaptureManager {
 public:
  void startCapture(const std::string& deviceID) override;
  void stopCapture() override {}
  void setPaused(bool) override {}
};

// No devices at all, as on a computer without usbmuxd.
class NoIOSDevices : public IOSDeviceSource {
 public:
  std::vector<IOSDeviceInfo> availableDevices() override { return {}; }
  std::unique_ptr<IOSCaptureManager> makeCapture(const CaptureSinks&) override {
    return std::make_unique<UnavailableIOSCapture>();
  }
};

}  // namespace korvane
