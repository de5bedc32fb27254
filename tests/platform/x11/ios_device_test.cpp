#include "capture/ios_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "capture/app_state.h"
#include "capture/recording_clock.h"
#include "capture/recording_engine.h"
#include "capture/recording_error.h"
#include "capture/session_writer.h"
#include "model/recording_metadata.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_capture_platform.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::ScopedDataHome;

constexpr int kWidth = IOSDeviceSource::kDefaultWidth;
constexpr int kHeight = IOSDeviceSource::kDefaultHeight;

// A device's capture that the test drives: each picture it is given goes to the display sink
// as the device's pictures would.
class FakeDeviceCapture : public IOSCaptureManager {
 public:
  explicit FakeDeviceCapture(CaptureSinks sinks) : sinks_(std::move(sinks)) {}
  void startCapture(const std::string& id) override { startedWith = id; }
  void stopCapture() override {}
  void setPaused(bool paused) override { paused_ = paused; }
  void deliverPicture(std::uint8_t grey, std::int64_t uptimeNs) {
    if (paused_) return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4, grey);
    sinks_.display->writeVideoSample(media::ImageView::bgra(pixels.data(), kWidth, kHeight, kWidth * 4),
                                     uptimeNs);
  }
  std::string startedWith;

 private:
  CaptureSinks sinks_;
  bool paused_ = false;
};

class FakeDevices : public IOSDeviceSource {
 public:
  std::vector<IOSDeviceInfo> availableDevices() override {
    return {IOSDeviceInfo{"00008110-000A1B2C3D4E", "Test iPhone", kWidth, kHeight}};
  }
  std::unique_ptr<IOSCaptureManager> makeCapture(const CaptureSinks& sinks) override {
    auto capture = std::make_unique<FakeDeviceCapture>(sinks);
    last = capture.get();
    return capture;
  }
  FakeDeviceCapture* last = nullptr;
};

struct DeviceRecording {
  ScopedDataHome home;
  DisplayManager displays{":9999"};  // a device recording needs no display
  WindowManager windows;
  AppState state;
  DeviceRecording() {
    state.setMicrophoneEnabled(false);
    state.setCaptureMode(CaptureMode::iosDevice);
    state.setSelectedIOSDeviceID(std::string("00008110-000A1B2C3D4E"));
  }
};

// An iPhone's recording has the device's pictures in the movie and the device's screen as
// its bounds, written through the session writer.
TEST(IOSDevices, ADeviceRecordsThroughTheSessionWriterWithItsBounds) {
  DeviceRecording setup;
  auto devices = std::make_shared<FakeDevices>();
  X11CapturePlatform::Options options;
  options.iosDevices = devices;
  X11CapturePlatform platform(setup.displays, setup.windows, options);
  RecordingEngine engine(setup.state, platform);
  engine.startRecording();
  ASSERT_TRUE(setup.state.isRecording());
  ASSERT_TRUE(devices->last);
  EXPECT_EQ(devices->last->startedWith, "00008110-000A1B2C3D4E");
  const std::int64_t start = uptimeNanoseconds();
  for (int i = 0; i < 2; ++i) {
    devices->last->deliverPicture(static_cast<std::uint8_t>(60 * i), start + i * 33'000'000);
    engine.sessionWriter()->waitUntilWritten();
  }
  const std::optional<fs::path> folder = engine.stopRecording();
  ASSERT_TRUE(folder);
  const fs::path recording = *folder / "recording";
  const auto frames = test::readFrames(recording / SessionWriter::videoFilename);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames.front().width, kWidth);
  EXPECT_EQ(frames.front().height, kHeight);
  const auto bounds = readRecordingMetadata(recording / "metadata.json").displayBounds;
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->width, kWidth);
  EXPECT_EQ(bounds->height, kHeight);
}

// Without a device source (as on every Linux computer) no device is listed, and an iPhone
// recording fails to start with the capture's error, leaving nothing behind.
TEST(IOSDevices, WithoutDevicesTheListIsEmptyAndTheStartFails) {
  DeviceRecording setup;
  X11CapturePlatform platform(setup.displays, setup.windows);
  NoIOSDevices none;
  EXPECT_TRUE(none.availableDevices().empty());
  EXPECT_FALSE(platform.iosDevice("00008110-000A1B2C3D4E"));
  RecordingEngine engine(setup.state, platform);
  try {
    engine.startRecording();
    FAIL() << "started without a device";
  } catch (const RecordingError& e) {
    EXPECT_STREQ(e.what(), "Failed to configure screen capture.");
  }
  EXPECT_FALSE(setup.state.isRecording());
  // A device that is found still cannot be recorded here.
  EXPECT_THROW(none.makeCapture({})->startCapture("00008110-000A1B2C3D4E"), RecordingError);
}

}  // namespace
}  // namespace korvane
