#include "capture/ios_devices.h"

#include <QDebug>
#include <QLoggingCategory>

#include "capture/recording_error.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcIOSDevices, "korvane.capture.ios")

std::optional<IOSDeviceInfo> IOSDeviceSource::device(const std::string& uniqueID) {
  for (IOSDeviceInfo& device : availableDevices())
    if (device.uniqueID == uniqueID) return std::move(device);
  return std::nullopt;
}

void UnavailableIOSCapture::startCapture(const std::string& deviceID) {
  qCWarning(lcIOSDevices).noquote() << "IOSCaptureManager: the screen of" << deviceID.c_str()
                                    << "cannot be recorded on Linux";
  throw RecordingError::captureConfigurationFailed();
}

}  // namespace korvane
