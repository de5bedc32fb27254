#pragma once

#include <QObject>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/ios_devices.h"

namespace korvane {

// The iPhones and iPads attached by cable, as usbmuxd knows them: each USB device with its
// name (read without a trusted session). Only devices this computer is paired with are
// listed; pairing is never started from here (the user taps Trust on the device). Their
// capture fails to start: Linux has no way to receive an iOS screen.
class MobileDeviceSource : public IOSDeviceSource {
 public:
  std::vector<IOSDeviceInfo> availableDevices() override;
  std::unique_ptr<IOSCaptureManager> makeCapture(const CaptureSinks& sinks) override;
};

// Whether this computer holds a pair record for the device (it was trusted).
bool isPaired(const std::string& udid);

// Follows devices being attached and detached, and says on the log what it found (paired or
// not). One process-wide instance, on the main thread.
class AppleMobileDeviceObserver : public QObject {
  Q_OBJECT

 public:
  static AppleMobileDeviceObserver& shared();

  // Subscribes once to the attach and detach notices; a failed subscribe may be tried again.
  // Three seconds later it logs the attached devices.
  void start();
  bool isSubscribed() const { return subscribed_; }
  // The devices attached now; changed on the main thread.
  const std::set<std::string>& connectedUDIDs() const { return connectedUDIDs_; }

 signals:
  void devicesChanged();

 private:
  AppleMobileDeviceObserver() = default;
  // On the notices' thread.
  void attached(const std::string& udid);
  void detached(const std::string& udid);

  bool subscribed_ = false;
  std::set<std::string> connectedUDIDs_;

  friend struct ObserverCallback;
};

}  // namespace korvane
