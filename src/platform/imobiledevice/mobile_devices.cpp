#include "platform/imobiledevice/mobile_devices.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <usbmuxd.h>

#include <QDebug>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdlib>

namespace korvane {

Q_LOGGING_CATEGORY(lcMobileDevices, "korvane.imobiledevice")

namespace {

// The device's own name, read over lockdown without a trusted session; empty when it
// cannot be read.
std::string deviceName(const std::string& udid) {
  idevice_t device = nullptr;
  if (idevice_new_with_options(&device, udid.c_str(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS) return {};
  std::string name;
  lockdownd_client_t client = nullptr;
  if (lockdownd_client_new(device, &client, "Korvane") == LOCKDOWN_E_SUCCESS) {
    char* text = nullptr;
    if (lockdownd_get_device_name(client, &text) == LOCKDOWN_E_SUCCESS && text) name = text;
    std::free(text);
    lockdownd_client_free(client);
  }
  idevice_free(device);
  return name;
}

}  // namespace

bool isPaired(const std::string& udid) {
  char* record = nullptr;
  std::uint32_t size = 0;
  const bool paired = usbmuxd_read_pair_record(udid.c_str(), &record, &size) == 0 && record && size > 0;
  std::free(record);
  return paired;
}

std::vector<IOSDeviceInfo> MobileDeviceSource::availableDevices() {
  std::vector<IOSDeviceInfo> devices;
  idevice_info_t* list = nullptr;
  int count = 0;
  if (idevice_get_device_list_extended(&list, &count) != IDEVICE_E_SUCCESS) return devices;  // no usbmuxd
  for (int i = 0; i < count; ++i) {
    if (!list[i] || !list[i]->udid || list[i]->conn_type != CONNECTION_USBMUXD) continue;
    const std::string udid = list[i]->udid;
    bool seen = false;
    for (const auto& d : devices) seen = seen || d.uniqueID == udid;
    if (seen || !isPaired(udid)) continue;
    IOSDeviceInfo info;
    info.uniqueID = udid;
    info.name = deviceName(udid);
    if (info.name.empty()) info.name = udid;
    info.unrecordableReason = kIOSScreensNotRecordable;
    devices.push_back(std::move(info));
  }
  idevice_device_list_extended_free(list);
  return devices;
}

std::unique_ptr<IOSCaptureManager> MobileDeviceSource::makeCapture(const CaptureSinks&) {
  return std::make_unique<UnavailableIOSCapture>();
}

AppleMobileDeviceObserver& AppleMobileDeviceObserver::shared() {
  static auto* observer = new AppleMobileDeviceObserver;  // lives as long as the process
  return *observer;
}

struct ObserverCallback {
  static void notice(const idevice_event_t* event, void* context) {
    if (!event || !context || event->conn_type != CONNECTION_USBMUXD) return;
    auto* observer = static_cast<AppleMobileDeviceObserver*>(context);
    const std::string udid = event->udid ? event->udid : "<unknown>";
    if (event->event == IDEVICE_DEVICE_ADD)
      observer->attached(udid);
    else if (event->event == IDEVICE_DEVICE_REMOVE)
      observer->detached(udid);
    else
      return;
    const bool added = event->event == IDEVICE_DEVICE_ADD;
    QMetaObject::invokeMethod(
        observer,
        [observer, udid, added] {
          if (added)
            observer->connectedUDIDs_.insert(udid);
          else
            observer->connectedUDIDs_.erase(udid);
          emit observer->devicesChanged();
        },
        Qt::QueuedConnection);
  }
};

void AppleMobileDeviceObserver::start() {
  if (subscribed_) return;
  const idevice_error_t status = idevice_event_subscribe(&ObserverCallback::notice, this);
  if (status != IDEVICE_E_SUCCESS) {
    qCWarning(lcMobileDevices).noquote()
        << "AppleMobileDeviceObserver: idevice_event_subscribe failed (" << status << ")";
  } else {
    subscribed_ = true;
    qCInfo(lcMobileDevices).noquote() << "AppleMobileDeviceObserver: subscribed to device notifications";
  }
  QTimer::singleShot(3000, this, [this] {
    QStringList udids;
    for (const std::string& udid : connectedUDIDs_) udids << QString::fromStdString("\"" + udid + "\"");
    qCInfo(lcMobileDevices).noquote()
        << "AppleMobileDeviceObserver: connected UDIDs = [" + udids.join(", ") + "]";
  });
}

void AppleMobileDeviceObserver::attached(const std::string& udid) {
  if (isPaired(udid))
    qCInfo(lcMobileDevices).noquote()
        << QString::fromStdString("AppleMobileDeviceObserver: paired iOS device connected — " + udid);
  else
    qCInfo(lcMobileDevices).noquote() << QString::fromStdString(
        "AppleMobileDeviceObserver: iOS device connected but NOT paired — " + udid +
        ". Tap Trust on the iPhone to pair it (its screen cannot be recorded on Linux).");
}

void AppleMobileDeviceObserver::detached(const std::string& udid) {
  qCInfo(lcMobileDevices).noquote() << QString::fromStdString(
      "AppleMobileDeviceObserver: iOS device disconnected — " + udid);
}

}  // namespace korvane
