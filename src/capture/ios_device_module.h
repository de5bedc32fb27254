#pragma once

// The iPhone and iPad listing of the iOS device module (korvane-imobiledevice.so,
// libimobiledevice), loaded the first time devices are listed (off the main thread). Where the
// module cannot be loaded no device is listed, and the loader's text, which names what is
// missing, goes to the log once.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capture/ios_devices.h"

namespace korvane {

// What the module offers; the version changes with every change of this class or of
// IOSDeviceSource.
inline constexpr int kIOSDeviceInterface = 1;
class IOSDeviceModule {
 public:
  virtual ~IOSDeviceModule() = default;
  virtual std::shared_ptr<IOSDeviceSource> makeSource() const = 0;
  // Follows devices being attached and detached: `changed` is called on the main thread after
  // each. Called on the main thread; a later call adds another receiver.
  virtual void watch(std::function<void()> changed) const = 0;
};

class LoadedIOSDeviceSource final : public IOSDeviceSource {
 public:
  std::vector<IOSDeviceInfo> availableDevices() override;
  std::unique_ptr<IOSCaptureManager> makeCapture(const CaptureSinks& sinks) override;

  // The module, loaded now if it was not; nothing when it cannot be.
  const IOSDeviceModule* module();
  // The module if it is loaded already.
  const IOSDeviceModule* loadedModule();

 private:
  std::shared_ptr<IOSDeviceSource> source();

  std::mutex lock_;
  const IOSDeviceModule* module_ = nullptr;  // under lock_
  std::shared_ptr<IOSDeviceSource> source_;  // under lock_
  bool told_ = false;                        // the failure went to the log; under lock_
};

}  // namespace korvane
