#include "platform/imobiledevice/mobile_devices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "capture/recording_error.h"

namespace korvane {
namespace {

// With usbmuxd absent or no device attached (as here), nothing is listed and nothing is
// paired; a device's capture fails with the capture's error either way.
TEST(MobileDeviceSource, WithoutADeviceTheListIsEmptyAndCaptureFails) {
  MobileDeviceSource devices;
  EXPECT_TRUE(devices.availableDevices().empty());
  EXPECT_FALSE(devices.device("00008110-000A1B2C3D4E"));
  EXPECT_FALSE(isPaired("00008110-000A1B2C3D4E"));
  try {
    devices.makeCapture({})->startCapture("00008110-000A1B2C3D4E");
    FAIL() << "a device screen was recorded";
  } catch (const RecordingError& e) {
    EXPECT_STREQ(e.what(), "Failed to configure screen capture.");
  }
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
