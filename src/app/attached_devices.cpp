#include "app/attached_devices.h"

#include <utility>

#include "capture/ios_device_module.h"
#include "jobs/job.h"

namespace korvane::app {

namespace {

bool sameDevices(const std::vector<IOSDeviceInfo>& a, const std::vector<IOSDeviceInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].uniqueID != b[i].uniqueID || a[i].name != b[i].name) return false;
  return true;
}

}  // namespace

AttachedDevices::AttachedDevices(std::shared_ptr<IOSDeviceSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)) {}

void AttachedDevices::refresh() {
  if (running_) {
    again_ = true;
    return;
  }
  running_ = true;
  runJob(
      this, "iOS device discovery", [source = source_] { return source->availableDevices(); },
      [this](JobOutcome<std::vector<IOSDeviceInfo>> outcome) {
        running_ = false;
        if (outcome.value && !sameDevices(*outcome.value, devices_)) {
          devices_ = std::move(*outcome.value);
          emit changed();
        }
        emit discovered();
        if (std::exchange(again_, false)) refresh();
      });
}

std::shared_ptr<IOSDeviceSource> AttachedDevices::standardSource() {
#ifdef KORVANE_HAVE_IMOBILEDEVICE
  static const std::shared_ptr<IOSDeviceSource> source = std::make_shared<LoadedIOSDeviceSource>();
#else
  static const std::shared_ptr<IOSDeviceSource> source = std::make_shared<NoIOSDevices>();
#endif
  return source;
}

AttachedDevices& AttachedDevices::shared() {
  static auto* devices = [] {
    auto* list = new AttachedDevices(standardSource());  // lives as long as the process
#ifdef KORVANE_HAVE_IMOBILEDEVICE
    // The first discovery loads the module, off the main thread; devices attached and
    // detached are followed from then on.
    auto* loaded = static_cast<LoadedIOSDeviceSource*>(standardSource().get());
    auto watching = std::make_shared<bool>(false);
    QObject::connect(list, &AttachedDevices::discovered, list, [list, loaded, watching] {
      if (*watching) return;
      if (const IOSDeviceModule* module = loaded->loadedModule()) {
        *watching = true;
        module->watch([list] { list->refresh(); });
      }
    });
#endif
    list->refresh();
    return list;
  }();
  return *devices;
}

}  // namespace korvane::app
