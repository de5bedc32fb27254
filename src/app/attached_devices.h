#pragma once

// The iPhones and iPads attached now, as the recording panel lists them: found off the main
// thread when the application starts and whenever a device is attached or detached, and
// kept, so that the panel's redraws never wait for usbmuxd. Lists nothing where
// libimobiledevice or usbmuxd is missing.

#include <QObject>

#include <memory>
#include <vector>

#include "capture/ios_devices.h"

namespace korvane::app {

class AttachedDevices : public QObject {
  Q_OBJECT

 public:
  explicit AttachedDevices(std::shared_ptr<IOSDeviceSource> source, QObject* parent = nullptr);

  // The devices found by the last finished discovery.
  const std::vector<IOSDeviceInfo>& devices() const { return devices_; }
  // Finds the devices again; changed() follows when the list is not what it was. A call
  // while a discovery runs starts one more after it.
  void refresh();
  // Whether a discovery is running or due.
  bool isDiscovering() const { return running_; }

  // The process's own: usbmuxd's devices where libimobiledevice is built in (none
  // elsewhere), found anew on every attach and detach notice.
  static AttachedDevices& shared();
  // The source a recording of a device uses: the same as the list's.
  static std::shared_ptr<IOSDeviceSource> standardSource();

 signals:
  void changed();
  // A discovery has finished (whether or not the list changed).
  void discovered();

 private:
  std::shared_ptr<IOSDeviceSource> source_;
  std::vector<IOSDeviceInfo> devices_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace korvane::app
