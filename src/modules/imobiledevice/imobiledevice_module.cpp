// The iPhones and iPads attached over usbmuxd (src/platform/imobiledevice, libimobiledevice).

#include <QObject>

#include <memory>

#include "capture/ios_device_module.h"
#include "modules/module_loader.h"
#include "platform/imobiledevice/mobile_devices.h"

namespace korvane {
namespace {

class MobileDevicesModule final : public IOSDeviceModule {
 public:
  std::shared_ptr<IOSDeviceSource> makeSource() const override {
    return std::make_shared<MobileDeviceSource>();
  }

  void watch(std::function<void()> changed) const override {
    AppleMobileDeviceObserver& observer = AppleMobileDeviceObserver::shared();
    QObject::connect(&observer, &AppleMobileDeviceObserver::devicesChanged, &observer, std::move(changed));
    observer.start();
  }
};

}  // namespace
}  // namespace korvane

KORVANE_MODULE_ENTRY {
  static const korvane::MobileDevicesModule module;
  static const korvane::modules::ModuleEntry entry{"imobiledevice", korvane::modules::korvaneVersion(),
                                                   korvane::kIOSDeviceInterface, &module};
  return &entry;
}
