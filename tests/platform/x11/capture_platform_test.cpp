#include "platform/x11/x11_capture_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "capture/app_state.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/x11/cursor_tracker.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/input_tracker.h"
#include "platform/x11/window_list.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_connection.h"
#include "support/memory_sinks.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestClient;
using test::TestXServer;

class XWindow : public AppWindow {
 public:
  explicit XWindow(xcb_window_t window) : window_(window) {}
  std::int64_t windowNumber() const override { return window_; }

 private:
  xcb_window_t window_;
};

using test::ScopedDataHome;

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WindowList, ListsTheViewableWindowsFrontFirstWithOwnerAndTitle) {
  TestXServer server(320, 240);
  TestClient client(server.name());
  const xcb_window_t back = client.createWindow(10, 20, 100, 80, 0xFF0000, "Back window");
  const xcb_window_t front = client.createWindow(50, 60, 120, 90, 0x00FF00, "Front window");
  const xcb_window_t hidden = client.createWindow(0, 0, 30, 30, 0x0000FF);
  xcb_unmap_window(client.get(), hidden);
  client.sync();

  const auto connection = x11::Connection::open(server.name());
  const std::vector<ShareableWindow> windows = x11::listShareableWindows(*connection);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].windowID, front);
  EXPECT_EQ(windows[0].title, "Front window");
  EXPECT_EQ(windows[0].frame, (RectD{50, 60, 120, 90}));
  EXPECT_EQ(windows[0].ownerProcessID, static_cast<std::int64_t>(getpid()));
  EXPECT_EQ(windows[1].windowID, back);
  EXPECT_EQ(x11::topLevelOf(*connection, back), back);
  const std::vector<xcb_window_t> stack = x11::stackingOrder(*connection);  // bottom first, unmapped ones too
  EXPECT_EQ(stack, (std::vector<xcb_window_t>{back, front, hidden}));

  // Every window of this process counts as the application's own.
  WindowManager registry;
  EXPECT_EQ(registry.excludedWindows(windows).size(), 2u);
}

TEST(X11CapturePlatform, RecordsADisplayWithItsTelemetryAndWithoutOwnWindows) {
  TestXServer server(320, 240);
  TestClient client(server.name());
  client.setWallpaper(0x406080);
  client.createWindow(20, 20, 200, 150, 0xE02020, "Document");
  const xcb_window_t panel = client.createWindow(40, 40, 80, 60, 0x2040E0, "Recording panel");
  ScopedDataHome home;

  DisplayManager displays(server.name());
  WindowManager windows(0);  // the panel is ours by registration only: every test window shares our process
  auto panelWindow = std::make_shared<XWindow>(panel);
  windows.registerWindow(panelWindow);
  X11CapturePlatform::Options options;
  options.displayName = server.name();
  X11CapturePlatform platform(displays, windows, options);
  AppState state;
  state.setMicrophoneEnabled(false);
  state.setSystemAudioEnabled(false);
  state.setCaptureMode(CaptureMode::display);
  RecordingEngine engine(state, platform);

  engine.startRecording();
  ASSERT_TRUE(state.isRecording());
  auto* cursor = dynamic_cast<X11CursorTracker*>(engine.cursorTracker());
  auto* input = dynamic_cast<X11InputEventTracker*>(engine.inputEventTracker());
  ASSERT_TRUE(cursor && input);
  ASSERT_TRUE(test::waitUntil([&] { return engine.sessionWriter()->videoFrameCount() >= 3; }));
  auto before = cursor->motionBursts();
  client.moveTo(150, 100);
  ASSERT_TRUE(test::waitUntil([&] { return cursor->motionBursts() > before; }));
  before = input->eventsHandled();
  client.click(1);
  client.tap('k');
  ASSERT_TRUE(test::waitUntil([&] { return input->eventsHandled() >= before + 4; }));
  const std::optional<fs::path> folder = engine.stopRecording();
  ASSERT_TRUE(folder);
  const fs::path recording = *folder / "recording";

  const auto frames = test::readFrames(recording / SessionWriter::videoFilename);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().width, 320);
  EXPECT_PRED2(test::sameColour, test::colourAt(frames.back(), 60, 60), 0xE02020u);  // under the panel
  EXPECT_PRED2(test::sameColour, test::colourAt(frames.back(), 300, 220), 0x406080u);

  const auto moves = decodeTelemetry<MouseMoveEvent>(readFile(recording / MouseMoveEvent::fileName));
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().x, 150);
  const auto clicks = decodeTelemetry<MouseClickEvent>(readFile(recording / MouseClickEvent::fileName));
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].y, 100);
  const auto keys = decodeTelemetry<KeystrokeEvent>(readFile(recording / KeystrokeEvent::fileName));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].character, "k");
  EXPECT_TRUE(fs::exists(recording / "cursors" / "arrow.png"));

  // Pointer positions and the bounds share one space: the display's.
  const RecordingMetadataSummary metadata = readRecordingMetadata(recording / "metadata.json");
  ASSERT_TRUE(metadata.displayBounds);
  EXPECT_EQ(metadata.displayBounds->width, 320);
  EXPECT_EQ(metadata.displayBounds->height, 240);
  EXPECT_EQ(metadata.displayBounds->x, 0);
}

// The movie and the telemetry share one time base: a click made as a window appears is
// placed on the picture where the window first shows.
TEST(X11CapturePlatform, AClickMadeAsAWindowAppearsLandsOnThePictureWhereItAppears) {
  TestXServer server(320, 240);
  TestClient client(server.name());
  client.setWallpaper(0x406080);
  ScopedDataHome home;
  DisplayManager displays(server.name());
  WindowManager windows(0);
  X11CapturePlatform::Options options;
  options.displayName = server.name();
  X11CapturePlatform platform(displays, windows, options);
  AppState state;
  state.setMicrophoneEnabled(false);
  state.setSystemAudioEnabled(false);
  state.setCaptureMode(CaptureMode::display);
  RecordingEngine engine(state, platform);

  engine.startRecording();
  auto* input = dynamic_cast<X11InputEventTracker*>(engine.inputEventTracker());
  ASSERT_TRUE(input);
  client.moveTo(150, 120);
  ASSERT_TRUE(test::waitUntil([&] { return engine.sessionWriter()->videoFrameCount() >= 10; }));
  const auto before = input->eventsHandled();
  client.createWindow(100, 80, 100, 80, 0xE02020, "Dialog");
  client.click(1);
  ASSERT_TRUE(test::waitUntil([&] { return input->eventsHandled() >= before + 2; }));
  const auto seen = engine.sessionWriter()->videoFrameCount();
  ASSERT_TRUE(test::waitUntil([&] { return engine.sessionWriter()->videoFrameCount() >= seen + 5; }));
  const std::optional<fs::path> folder = engine.stopRecording();
  ASSERT_TRUE(folder);
  const fs::path recording = *folder / "recording";

  const RecordingSession session = readRecordingSessionFile(recording / "metadata.json");
  const auto clicks = decodeTelemetry<MouseClickEvent>(readFile(recording / MouseClickEvent::fileName));
  ASSERT_FALSE(clicks.empty());
  const double clickAt = (clicks[0].processTimeMs - session.sessions.at(0).processTimeStartMs) / 1000;
  const auto frames = test::readFrames(recording / SessionWriter::videoFilename);
  const auto firstRed = std::find_if(frames.begin(), frames.end(), [](const media::VideoFrame& f) {
    return test::sameColour(test::colourAt(f, 150, 120), 0xE02020u);
  });
  ASSERT_NE(firstRed, frames.end());
  ASSERT_NE(firstRed, frames.begin());
  // The click comes a moment after the window was mapped: on the window's first picture, or
  // a frame before it when the click beat the next grab.
  const double frameSeconds = firstRed->time.seconds() - std::prev(firstRed)->time.seconds();
  EXPECT_NEAR(clickAt, firstRed->time.seconds(), std::max(frameSeconds, 1.0 / 30) + 0.005)
      << "frames around it at " << std::prev(firstRed)->time.seconds() << " and " << firstRed->time.seconds();
}

// The stream tells the engine when the recorded window goes, and the engine ends the
// recording with what it holds rather than record nothing on.
TEST(X11CapturePlatform, AWindowRecordingEndsWithWhatItHoldsWhenTheWindowCloses) {
  TestXServer server(320, 240);
  TestClient client(server.name());
  const xcb_window_t document = client.createWindow(20, 20, 120, 90, 0xE02020, "Document");
  ScopedDataHome home;
  DisplayManager displays(server.name());
  WindowManager windows(0);
  X11CapturePlatform::Options options;
  options.displayName = server.name();
  X11CapturePlatform platform(displays, windows, options);
  AppState state;
  state.setMicrophoneEnabled(false);
  state.setSystemAudioEnabled(false);
  state.setCaptureMode(CaptureMode::window);
  state.setSelectedWindowID(document);
  RecordingEngine engine(state, platform);
  std::optional<RecordingEngine::StreamStop> stop;
  engine.onStreamStopped = [&](const RecordingEngine::StreamStop& s) { stop = s; };

  engine.startRecording();
  ASSERT_TRUE(test::waitUntil([&] { return engine.sessionWriter()->videoFrameCount() >= 3; }));
  client.destroy(document);
  ASSERT_TRUE(test::waitUntil([&] {
    QCoreApplication::processEvents();
    return stop.has_value();
  }));
  EXPECT_EQ(stop->error, "the window was closed");
  EXPECT_FALSE(stop->finishError);
  EXPECT_FALSE(state.isRecording());
  ASSERT_TRUE(stop->folder);
  const fs::path recording = *stop->folder / "recording";
  EXPECT_EQ(readRecordingSessionFile(recording / "metadata.json").state, "complete");
  const auto frames = test::readFrames(recording / SessionWriter::videoFilename);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames.front().width, 120);
  EXPECT_PRED2(test::sameColour, test::colourAt(frames.front(), 60, 45), 0xE02020u);
  EXPECT_FALSE(engine.stopRecording());
}

TEST(X11CapturePlatform, SourcesItDoesNotMakeFailToStart) {
  DisplayManager displays(":9999");
  WindowManager windows;
  X11CapturePlatform::Options noServer;
  noServer.pulseServer = "unix:/nonexistent/korvane-pulse";
  X11CapturePlatform platform(displays, windows, noServer);
  const test::MemorySinks sinks;
  EXPECT_THROW(platform.makeAudioCapture(sinks.sinks())->startCapture(std::nullopt), std::exception);
  EXPECT_THROW(platform.makeWebcamCapture(sinks.sinks())->startCapture("/dev/video0"), std::exception);
  EXPECT_FALSE(platform.iosDevice("any"));
  X11CapturePlatform::Options options;
  options.displayName = ":9999";
  X11CapturePlatform unreachable(displays, windows, options);
  EXPECT_THROW(unreachable.shareableContent(), x11::X11Error);
}

}  // namespace
}  // namespace korvane
