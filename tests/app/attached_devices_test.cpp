// The attached iPhones and iPads the recording panel lists: found off the main thread, kept,
// and found again on a notice; none where usbmuxd is missing.

#include "app/attached_devices.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "editor/editor_fixture.h"

namespace korvane::test {
namespace {

// Devices as the test attaches them; counts the discoveries.
class PluggedDevices : public IOSDeviceSource {
 public:
  std::vector<IOSDeviceInfo> availableDevices() override {
    ++discoveries;
    std::lock_guard lock(mutex);
    return devices;
  }
  std::unique_ptr<IOSCaptureManager> makeCapture(const CaptureSinks&) override {
    return std::make_unique<UnavailableIOSCapture>();
  }
  void attach(std::vector<IOSDeviceInfo> now) {
    std::lock_guard lock(mutex);
    devices = std::move(now);
  }

  std::atomic<int> discoveries = 0;
  std::mutex mutex;
  std::vector<IOSDeviceInfo> devices;
};

TEST(AttachedDevices, FoundOffTheMainThreadKeptAndFoundAgainOnANotice) {
  auto source = std::make_shared<PluggedDevices>();
  app::AttachedDevices list(source);
  QSignalSpy changed(&list, &app::AttachedDevices::changed);
  EXPECT_TRUE(list.devices().empty());

  source->attach({{"00008110-A", "Test iPhone", 0, 0}});
  list.refresh();
  ASSERT_TRUE(pumpUntil([&] { return changed.count() == 1; }));
  ASSERT_EQ(list.devices().size(), 1u);
  EXPECT_EQ(list.devices()[0].name, "Test iPhone");

  // Asked twice while a discovery runs: one more after it, and no notice for the same list.
  source->discoveries = 0;
  list.refresh();
  list.refresh();
  list.refresh();
  ASSERT_TRUE(pumpUntil([&] { return !list.isDiscovering(); }));
  EXPECT_EQ(source->discoveries, 2);
  EXPECT_EQ(changed.count(), 1);

  source->attach({});
  list.refresh();
  ASSERT_TRUE(pumpUntil([&] { return changed.count() == 2; }));
  EXPECT_TRUE(list.devices().empty());
}

// Here no usbmuxd runs (or libimobiledevice is not built in): the application's list is
// empty, and picking a device never records.
TEST(AttachedDevices, TheApplicationsListIsEmptyWithoutUsbmuxd) {
  app::AttachedDevices list(app::AttachedDevices::standardSource());
  QSignalSpy changed(&list, &app::AttachedDevices::changed);
  list.refresh();
  ASSERT_TRUE(pumpUntil([&] { return !list.isDiscovering(); }));
  EXPECT_TRUE(list.devices().empty());
  EXPECT_EQ(changed.count(), 0);
  app::AttachedDevices& shared = app::AttachedDevices::shared();
  ASSERT_TRUE(pumpUntil([&] { return !shared.isDiscovering(); }));
  EXPECT_TRUE(shared.devices().empty());
}

}  // namespace
}  // namespace korvane::test
