#include "capture/ios_device_module.h"

#include <cstdio>

#include "modules/module_loader.h"

namespace korvane {

const IOSDeviceModule* LoadedIOSDeviceSource::module() {
  std::lock_guard hold(lock_);
  if (module_) return module_;
  const modules::LoadedModule loaded = modules::load(
      {"imobiledevice", "Listing iPhones and iPads", "libimobiledevice6 libusbmuxd6", kIOSDeviceInterface});
  if (!loaded) {
    if (!told_) std::fprintf(stderr, "korvane: %s\n", loaded.error.c_str());
    told_ = true;
    return nullptr;
  }
  module_ = &loaded.as<IOSDeviceModule>();
  source_ = module_->makeSource();
  return module_;
}

const IOSDeviceModule* LoadedIOSDeviceSource::loadedModule() {
  std::lock_guard hold(lock_);
  return module_;
}

std::shared_ptr<IOSDeviceSource> LoadedIOSDeviceSource::source() {
  if (!module()) return nullptr;
  std::lock_guard hold(lock_);
  return source_;
}

std::vector<IOSDeviceInfo> LoadedIOSDeviceSource::availableDevices() {
  const std::shared_ptr<IOSDeviceSource> devices = source();
  return devices ? devices->availableDevices() : std::vector<IOSDeviceInfo>{};
}

std::unique_ptr<IOSCaptureManager> LoadedIOSDeviceSource::makeCapture(const CaptureSinks& sinks) {
  const std::shared_ptr<IOSDeviceSource> devices = source();
  if (!devices) return std::make_unique<UnavailableIOSCapture>();
  return devices->makeCapture(sinks);
}

}  // namespace korvane
