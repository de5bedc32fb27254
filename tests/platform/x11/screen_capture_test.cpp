#include "platform/x11/screen_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/recording_error.h"
#include "capture/session_writer.h"
#include "platform/x11/shm_grabber.h"
#include "platform/x11/window_excluder.h"
#include "platform/x11/window_list.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_connection.h"
#include "support/memory_sinks.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

using test::colourAt;
using test::near;
using test::sameColour;
using test::TempDir;
using test::TestClient;
using test::TestXServer;

constexpr std::uint32_t kRed = 0xE02020;
constexpr std::uint32_t kGreen = 0x20C040;
constexpr std::uint32_t kBlue = 0x2040E0;
constexpr std::uint32_t kWallpaper = 0x806020;

ShareableDisplay displayAt(double x, double y, int width, int height) {
  ShareableDisplay display;
  display.displayID = 1;
  display.width = width;
  display.height = height;
  display.frame = RectD{x, y, static_cast<double>(width), static_cast<double>(height)};
  return display;
}

ShareableWindow windowWith(std::uint32_t id, RectD frame = {}) {
  ShareableWindow window;
  window.windowID = id;
  window.frame = frame;
  return window;
}

TEST(PlanCapture, SizesByCaptureMode) {
  // Display mode: the display's own pixel size, never doubled.
  const ShareableDisplay wide = displayAt(0, 0, 1512, 982);
  const CapturePlan display = planCapture(ContentFilter::displayExcludingWindows(wide, {windowWith(9)}), wide,
                                          CaptureMode::display, std::nullopt);
  EXPECT_EQ(display, (CapturePlan{false, 0, 0, 0, 1512, 982, {9}}));

  // Window mode: each side truncated and made even; too small a window leaves the size to its pictures.
  const CapturePlan window = planCapture(ContentFilter::singleWindow(windowWith(5, {10, 10, 801.5, 600.5})),
                                         wide, CaptureMode::window, std::nullopt);
  EXPECT_EQ(window, (CapturePlan{true, 5, 0, 0, 800, 600, {}}));
  const CapturePlan tiny = planCapture(ContentFilter::singleWindow(windowWith(5, {0, 0, 0.5, 0.5})), wide,
                                       CaptureMode::window, std::nullopt);
  EXPECT_EQ(tiny.width, 0);
  EXPECT_EQ(tiny.height, 0);

  // Area mode: the display's origin plus the rectangle, sides truncated.
  const ShareableDisplay second = displayAt(1512, 100, 800, 600);
  const CapturePlan area = planCapture(ContentFilter::displayExcludingWindows(second, {}), second,
                                       CaptureMode::area, RectD{10.6, 20.2, 640.7, 480.2});
  EXPECT_EQ(area, (CapturePlan{false, 0, 1522, 120, 640, 480, {}}));
  // Without a rectangle the whole display.
  const CapturePlan whole = planCapture(ContentFilter::displayExcludingWindows(second, {}), second,
                                        CaptureMode::area, std::nullopt);
  EXPECT_EQ(whole, (CapturePlan{false, 0, 1512, 100, 800, 600, {}}));
  EXPECT_THROW(planCapture(ContentFilter::displayExcludingWindows(second, {}), second, CaptureMode::area,
                           RectD{0, 0, 1.5, 100}),
               RecordingError);
}

// The colour of the pixel at (x, y) of a picture read from the screen, as 0xRRGGBB.
std::uint32_t pixelAt(const std::uint8_t* pixels, int width, int x, int y) {
  const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
  return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// Pictures handed on from the pool stay as they were read while later ones are read, also
// after the grabber is gone; a buffer let go of is read into again.
TEST(ShmGrabberTest, PooledPicturesStayAsReadWhileLaterOnesAreRead) {
  TestXServer server(64, 48);
  TestClient client(server.name());
  const xcb_window_t window = client.createWindow(0, 0, 64, 48, kRed);
  const auto connection = x11::Connection::open(server.name());
  auto grabber = std::make_unique<x11::ShmGrabber>(*connection);
  ASSERT_TRUE(grabber->usesSharedMemory());

  x11::PooledPicture red = grabber->grabPooled(connection->root(), 0, 0, 64, 48);
  ASSERT_TRUE(red);
  client.fill(window, kBlue);
  x11::PooledPicture blue = grabber->grabPooled(connection->root(), 0, 0, 64, 48);
  ASSERT_TRUE(blue);
  EXPECT_EQ(pixelAt(red.pixels, 64, 30, 20), kRed);
  EXPECT_EQ(pixelAt(blue.pixels, 64, 30, 20), kBlue);

  const std::uint8_t* freed = red.pixels;
  red = {};
  EXPECT_EQ(grabber->grabPooled(connection->root(), 0, 0, 64, 48).pixels, freed);

  // However slow the encoder, no more than the pool's buffers are out at once.
  std::vector<x11::PooledPicture> held;
  while (held.size() < 100) {
    x11::PooledPicture picture = grabber->grabPooled(connection->root(), 0, 0, 64, 48);
    if (!picture) break;
    held.push_back(std::move(picture));
  }
  EXPECT_EQ(held.size() + 1, x11::ShmGrabber::kPooledBuffers);  // `blue` is out as well
  held.clear();

  grabber.reset();
  EXPECT_EQ(pixelAt(blue.pixels, 64, 30, 20), kBlue);
}

class ScreenCaptureTest : public ::testing::Test {
 protected:
  ScreenCaptureTest() { client.setWallpaper(kWallpaper); }

  // Records until `frames` pictures are written and returns the movie's pictures.
  std::vector<media::VideoFrame> record(const ContentFilter& filter, const ShareableDisplay& display,
                                        CaptureMode mode, const std::optional<RectD>& sourceRect,
                                        int frames = 6) {
    TempDir dir;
    auto writer = std::make_shared<SessionWriter>(dir.path());
    {
      X11ScreenCaptureManager capture(SessionWriter::sinks(writer), server.name());
      capture.startCapture(filter, display, false, mode, sourceRect);
      EXPECT_TRUE(test::waitUntil([&] { return writer->videoFrameCount() >= frames; }));
      capture.stopCapture();
    }
    EXPECT_FALSE(writer->systemAudioStarted());  // system audio was not asked for
    writer->finalize(1000, 0, 1000);
    return test::readFrames(writer->recordingDir() / SessionWriter::videoFilename);
  }

  TestXServer server{320, 240};
  TestClient client{server.name()};
};

TEST_F(ScreenCaptureTest, DisplayRecordingShowsTheWindowsInPlaceButLeavesOwnWindowsOut) {
  const xcb_window_t red = client.createWindow(40, 30, 100, 80, kRed);
  client.createWindow(180, 120, 100, 80, kGreen);
  // Ours: one over the red window and the desktop, one in plain view on top of the green.
  const xcb_window_t ownPanel = client.createWindow(120, 50, 60, 40, kBlue);
  const xcb_window_t ownBadge = client.createWindow(250, 150, 20, 20, 0xFFFFFF);
  (void)red;

  const ShareableDisplay display = displayAt(0, 0, 320, 240);
  const auto frames =
      record(ContentFilter::displayExcludingWindows(display, {windowWith(ownPanel), windowWith(ownBadge)}),
             display, CaptureMode::display, std::nullopt);
  ASSERT_FALSE(frames.empty());
  const media::VideoFrame& frame = frames.back();
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 240);
  EXPECT_PRED2(sameColour, colourAt(frame, 60, 50), kRed);
  EXPECT_PRED2(sameColour, colourAt(frame, 200, 140), kGreen);
  EXPECT_PRED2(sameColour, colourAt(frame, 20, 200), kWallpaper);
  // Where our windows were: what lies beneath them.
  EXPECT_PRED2(sameColour, colourAt(frame, 128, 70), kRed);
  EXPECT_PRED2(sameColour, colourAt(frame, 165, 70), kWallpaper);
  EXPECT_PRED2(sameColour, colourAt(frame, 260, 160), kGreen);
}

// Our panel changes size as a recording starts (its controls change): a picture read while
// it was larger than it is once the picture is patched must not keep its edges.
TEST(WindowExcluderTest, AWindowThatShrankAfterThePictureWasReadIsPaintedOverWhereItWas) {
  TestXServer server(160, 120);
  TestClient client(server.name());
  client.setWallpaper(kWallpaper);
  const xcb_window_t own = client.createWindow(40, 30, 80, 60, kBlue);
  const auto connection = x11::Connection::open(server.name());
  x11::WindowExcluder excluder(*connection, {own});
  x11::ShmGrabber grabber(*connection);

  excluder.beforeRead();
  x11::PooledPicture picture = grabber.grabPooled(connection->root(), 0, 0, 160, 120);
  ASSERT_TRUE(picture);
  const std::uint32_t smaller[] = {50, 40, 60, 40};
  xcb_configure_window(
      client.get(), own,
      XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
      smaller);
  client.sync();
  ASSERT_PRED2(sameColour, pixelAt(picture.pixels, 160, 42, 32), kBlue);  // read at its old size

  const x11::PixelRect screen{0, 0, 160, 120};
  EXPECT_EQ(excluder.apply(picture.pixels, 160 * 4, screen, screen), 2);  // where it was, where it is
  int shown = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) shown += sameColour(pixelAt(picture.pixels, 160, x, y), kBlue) ? 1 : 0;
  }
  EXPECT_EQ(shown, 0);
  EXPECT_PRED2(sameColour, pixelAt(picture.pixels, 160, 42, 32), kWallpaper);

  // Without a read under way, only where it is now is painted over.
  picture = grabber.grabPooled(connection->root(), 0, 0, 160, 120);
  ASSERT_TRUE(picture);
  EXPECT_EQ(excluder.apply(picture.pixels, 160 * 4, screen, screen), 1);
}

TEST_F(ScreenCaptureTest, RecordsTheSecondDisplayAtItsPlace) {
  TestXServer wide(640, 240);
  TestClient wideClient(wide.name());
  wideClient.setWallpaper(kWallpaper);
  wideClient.createWindow(380, 60, 100, 80, kRed);  // 60, 60 on the right-hand display
  const ShareableDisplay right = displayAt(320, 0, 320, 240);
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11ScreenCaptureManager capture(SessionWriter::sinks(writer), wide.name());
  capture.startCapture(ContentFilter::displayExcludingWindows(right, {}), right, false, CaptureMode::display,
                       std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return writer->videoFrameCount() >= 4; }));
  capture.stopCapture();
  writer->finalize(1000, 0, 1000);
  const auto frames = test::readFrames(writer->recordingDir() / SessionWriter::videoFilename);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().width, 320);
  EXPECT_PRED2(sameColour, colourAt(frames.back(), 100, 100), kRed);
  EXPECT_PRED2(sameColour, colourAt(frames.back(), 20, 100), kWallpaper);
}

TEST_F(ScreenCaptureTest, WindowRecordingShowsTheWholeWindowAlsoWhereItIsCovered) {
  const xcb_window_t red = client.createWindow(40, 30, 101, 81, kRed);
  client.createWindow(100, 60, 120, 100, kGreen);  // covers the red window's lower right
  const auto frames = record(ContentFilter::singleWindow(windowWith(red, {40, 30, 101, 81})),
                             displayAt(0, 0, 320, 240), CaptureMode::window, std::nullopt);
  ASSERT_FALSE(frames.empty());
  const media::VideoFrame& frame = frames.back();
  EXPECT_EQ(frame.width, 100);  // 101 by 81 rounded down to even sides
  EXPECT_EQ(frame.height, 80);
  EXPECT_PRED2(sameColour, colourAt(frame, 10, 10), kRed);
  EXPECT_PRED2(sameColour, colourAt(frame, 85, 65), kRed);  // under the green window
}

TEST_F(ScreenCaptureTest, WindowRecordingShowsAWindowThatLeavesTheScreenWhole) {
  const xcb_window_t red = client.createWindow(260, 200, 100, 80, kRed);  // 40 by 40 of it on screen
  const auto frames = record(ContentFilter::singleWindow(windowWith(red, {260, 200, 100, 80})),
                             displayAt(0, 0, 320, 240), CaptureMode::window, std::nullopt);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().width, 100);
  EXPECT_PRED2(sameColour, colourAt(frames.back(), 90, 70), kRed);
}

TEST_F(ScreenCaptureTest, AreaRecordingReadsTheAreaAndPaintsWhatLiesOffScreenBlack) {
  client.createWindow(40, 30, 100, 80, kRed);
  const ShareableDisplay display = displayAt(0, 0, 320, 240);
  const auto inside = record(ContentFilter::displayExcludingWindows(display, {}), display, CaptureMode::area,
                             RectD{20, 20, 100.6, 60.3});
  ASSERT_FALSE(inside.empty());
  EXPECT_EQ(inside.back().width, 100);
  EXPECT_EQ(inside.back().height, 60);
  EXPECT_PRED2(sameColour, colourAt(inside.back(), 10, 5), kWallpaper);  // 30, 25 on screen
  EXPECT_PRED2(sameColour, colourAt(inside.back(), 50, 40), kRed);       // 70, 60 on screen

  const auto overEdge = record(ContentFilter::displayExcludingWindows(display, {}), display,
                               CaptureMode::area, RectD{260, 200, 80, 60});
  ASSERT_FALSE(overEdge.empty());
  EXPECT_EQ(overEdge.back().width, 80);
  EXPECT_PRED2(sameColour, colourAt(overEdge.back(), 20, 20), kWallpaper);
  EXPECT_PRED2(sameColour, colourAt(overEdge.back(), 70, 50), 0x000000u);
}

TEST_F(ScreenCaptureTest, PausedPicturesAreDroppedAndThePauseStaysAsAGap) {
  const xcb_window_t window = client.createWindow(0, 0, 320, 240, kRed);
  const ShareableDisplay display = displayAt(0, 0, 320, 240);
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11ScreenCaptureManager capture(SessionWriter::sinks(writer), server.name());
  capture.startCapture(ContentFilter::displayExcludingWindows(display, {}), display, false,
                       CaptureMode::display, std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return writer->videoFrameCount() >= 3; }));
  capture.setPaused(true);
  const auto deliveredAtPause = capture.statistics().framesDelivered;
  client.fill(window, kBlue);
  // The screen capture runs on the real clock: the pause has to last real time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // A picture read before the pause may still be on its way to the sink when the pause
  // comes (the reading thread can be held up there on a busy machine): at most that one
  // arrives; the movie below shows that nothing read during the pause did.
  EXPECT_LE(capture.statistics().framesDelivered, deliveredAtPause + 1);
  capture.setPaused(false);
  ASSERT_TRUE(test::waitUntil([&] { return capture.statistics().framesDelivered >= deliveredAtPause + 3; }));
  capture.stopCapture();
  writer->finalize(1000, 0, 1000);

  const auto frames = test::readFrames(writer->recordingDir() / SessionWriter::videoFilename);
  ASSERT_GE(frames.size(), 4u);
  std::size_t firstBlue = frames.size();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (near(colourAt(frames[i], 160, 120), kBlue)) {
      firstBlue = i;
      break;
    }
  }
  ASSERT_LT(firstBlue, frames.size());
  ASSERT_GT(firstBlue, 0u);
  EXPECT_PRED2(sameColour, colourAt(frames[firstBlue - 1], 160, 120), kRed);
  const double gap = frames[firstBlue].time.seconds() - frames[firstBlue - 1].time.seconds();
  EXPECT_GT(gap, 0.35);  // no picture of the paused span
}

// The stream on its own, into a sink that keeps every picture: the sink hears the size first,
// each picture comes in a pooled buffer of the area's size, stamped in order, and a sink that
// holds on to its buffers only slows the stream until it lets go of them.
TEST_F(ScreenCaptureTest, StreamHandsItsPicturesToTheSinkInPooledBuffers) {
  client.createWindow(40, 30, 100, 80, kRed);
  const ShareableDisplay display = displayAt(0, 0, 320, 240);
  test::MemorySinks sinks;
  X11ScreenCaptureManager capture(sinks.sinks(), server.name());
  capture.startCapture(ContentFilter::displayExcludingWindows(display, {}), display, false, CaptureMode::area,
                       RectD{20, 20, 200, 100});
  ASSERT_TRUE(test::waitUntil([&] { return capture.statistics().readFailures > 0; }));
  EXPECT_EQ(sinks.display->prepared(), (std::vector<std::pair<int, int>>{{200, 100}}));
  EXPECT_EQ(sinks.display->preparedRates(), std::vector<int>{X11ScreenCaptureManager::kFramesPerSecond});
  auto held = sinks.display->pictures();
  EXPECT_EQ(held.size(), x11::ShmGrabber::kPooledBuffers);
  for (std::size_t i = 0; i < held.size(); ++i) {
    const media::ImageView& image = held[i].picture.image;
    EXPECT_EQ(image.width, 200);
    EXPECT_EQ(image.height, 100);
    if (i > 0) {
      EXPECT_GT(held[i].uptimeNs, held[i - 1].uptimeNs);
    }
  }
  EXPECT_EQ(pixelAt(held.front().picture.image.planes[0], 200, 50, 30), kRed);  // 70, 50 on screen
  EXPECT_EQ(capture.firstFrameUptimeNs(), held.front().uptimeNs);

  const auto delivered = capture.statistics().framesDelivered;
  held.clear();
  sinks.display->clear();
  ASSERT_TRUE(test::waitUntil([&] { return capture.statistics().framesDelivered >= delivered + 3; }));
  capture.stopCapture();
  EXPECT_TRUE(sinks.systemAudio->blocks().empty());  // not asked for
}

// A reader held up by its sink (each hand-over takes a tenth of a second: six ticks at 60 a
// second) tells the sink of the ticks it let pass, as many as it counts as missed.
TEST_F(ScreenCaptureTest, AReaderHeldUpByItsSinkTellsItOfThePicturesItLetPass) {
  struct SlowSink : test::MemoryVideoSink {
    using MemoryVideoSink::writeVideoSample;
    void writeVideoSample(SharedPicture, std::int64_t uptimeNs) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      MemoryVideoSink::writeVideoSample(SharedPicture{}, uptimeNs);  // the buffer goes back
    }
  };
  const ShareableDisplay display = displayAt(0, 0, 320, 240);
  test::MemorySinks memory;
  auto slow = std::make_shared<SlowSink>();
  memory.display = slow;
  X11ScreenCaptureManager capture(memory.sinks(), server.name());
  capture.startCapture(ContentFilter::displayExcludingWindows(display, {}), display, false,
                       CaptureMode::display, std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return slow->count() >= 4; }));
  capture.stopCapture();
  EXPECT_GE(slow->missed(), 4 * 5);
  EXPECT_EQ(slow->missed(), capture.statistics().framesMissed);
}

TEST_F(ScreenCaptureTest, WindowStreamStopsByItselfWhenTheWindowCloses) {
  const xcb_window_t red = client.createWindow(40, 30, 100, 80, kRed);
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11ScreenCaptureManager capture(SessionWriter::sinks(writer), server.name());
  std::mutex mutex;
  std::vector<std::string> reports;
  capture.setStreamStoppedHandler([&](const std::string& error) {
    std::lock_guard lock(mutex);
    reports.push_back(error);
  });
  capture.startCapture(ContentFilter::singleWindow(windowWith(red, {40, 30, 100, 80})),
                       displayAt(0, 0, 320, 240), false, CaptureMode::window, std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return writer->videoFrameCount() >= 2; }));
  client.destroy(red);
  EXPECT_TRUE(test::waitUntil([&] { return capture.stoppedByItself(); }));
  capture.stopCapture();
  EXPECT_EQ(reports, std::vector<std::string>{"the window was closed"});
}

TEST_F(ScreenCaptureTest, WindowRecordingOfAWindowThatIsGoneFailsToStart) {
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11ScreenCaptureManager capture(SessionWriter::sinks(writer), server.name());
  EXPECT_THROW(capture.startCapture(ContentFilter::singleWindow(windowWith(0x7FFFFF)),
                                    displayAt(0, 0, 320, 240), false, CaptureMode::window, std::nullopt),
               RecordingError);
}

}  // namespace
}  // namespace korvane
