#include "platform/x11/cursor_tracker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "capture/session_writer.h"
#include "platform/x11/cursor_images.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

using test::TempDir;
using test::TestClient;
using test::TestXServer;

// The machine's clocks; while shut, whoever reads the uptime waits until they open.
class GateClock : public RecordingClock {
 public:
  double uptimeSeconds() const override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    opened_.wait(lock, [&] { return open_; });
    --waiting_;
    return RecordingClock::system().uptimeSeconds();
  }
  double unixSeconds() const override { return RecordingClock::system().unixSeconds(); }

  void shut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  int waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = true;
  mutable int waiting_ = 0;
};

double uptimeMs() {
  return RecordingClock::system().uptimeSeconds() * 1000;
}

class CursorTrackerTest : public ::testing::Test {
 protected:
  void moveAndWait(int x, int y) {
    const auto before = tracker.motionBursts();
    client.moveTo(x, y);
    ASSERT_TRUE(test::waitUntil([&] { return tracker.motionBursts() > before; }));
  }

  TestXServer server{320, 240};
  TestClient client{server.name()};
  TempDir dir;
  std::shared_ptr<SessionWriter> writer = std::make_shared<SessionWriter>(dir.path());
  GateClock clock;
  X11CursorTracker tracker{writer, server.name(), clock};
};

TEST_F(CursorTrackerTest, RecordsMovesInOrderInRootCoordinatesAndDropsThemWhilePaused) {
  tracker.startPositionTracking();
  tracker.captureCursorImages();
  tracker.startBufferFlushTimer();
  ASSERT_TRUE(tracker.isTracking());

  moveAndWait(10, 20);
  // Samples reach the writer by the flush timer (every second or so) while tracking goes on.
  EXPECT_TRUE(test::waitUntil([&] { return !writer->mouseMoves().empty(); }));
  moveAndWait(200, 100);
  tracker.setPaused(true);
  moveAndWait(50, 50);
  tracker.setPaused(false);
  moveAndWait(5, 230);
  tracker.stopTracking();  // the rest arrives before it returns

  const std::vector<MouseMoveEvent> moves = writer->mouseMoves();
  ASSERT_EQ(moves.size(), 3u);
  const std::pair<double, double> expected[] = {{10, 20}, {200, 100}, {5, 230}};
  for (std::size_t i = 0; i < moves.size(); ++i) {
    EXPECT_EQ(moves[i].x, expected[i].first) << i;
    EXPECT_EQ(moves[i].y, expected[i].second) << i;
    EXPECT_GT(moves[i].unixTimeMs, 1.6e12);
    if (i > 0) {
      EXPECT_GE(moves[i].processTimeMs, moves[i - 1].processTimeMs);
    }
  }
}

// A busy machine holds the tracker's thread back while the pointer moves on.
TEST_F(CursorTrackerTest, MovesMadeWhileTheTrackerIsHeldBackKeepTheirPlacesOrderAndTimes) {
  tracker.startPositionTracking();
  ASSERT_TRUE(tracker.isTracking());
  moveAndWait(10, 20);
  clock.shut();
  const std::pair<int, int> places[] = {{30, 40}, {50, 60}, {70, 80}, {90, 100}, {110, 120}};
  struct Made {
    double fromMs, toMs;  // the move was made between these uptimes
  };
  std::vector<Made> made;
  for (const auto& [x, y] : places) {
    if (!made.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(30));  // moves apart in time
    const double from = uptimeMs();
    client.moveTo(x, y);
    made.push_back({from, uptimeMs()});
    // The thread has taken the first move and is held reading the clock for it.
    if (made.size() == 1) {
      ASSERT_TRUE(test::waitUntil([&] { return clock.waiting() == 1; }));
    }
  }
  clock.open();
  tracker.stopTracking();

  const std::vector<MouseMoveEvent> moves = writer->mouseMoves();
  ASSERT_EQ(moves.size(), 1 + std::size(places));
  for (std::size_t i = 0; i < std::size(places); ++i) {
    EXPECT_EQ(moves[i + 1].x, places[i].first) << i;
    EXPECT_EQ(moves[i + 1].y, places[i].second) << i;
  }
  // As far apart as they were made (the server's clock may tick in steps of a few ms).
  constexpr double kServerTick = 10;
  for (std::size_t i = 1; i < made.size(); ++i) {
    const double apart = moves[i + 1].processTimeMs - moves[i].processTimeMs;
    EXPECT_GE(apart, made[i].fromMs - made[i - 1].toMs - kServerTick) << i;
    EXPECT_LE(apart, made[i].toMs - made[i - 1].fromMs + kServerTick) << i;
  }
}

TEST_F(CursorTrackerTest, RecordsAPointerPlacedByAProgram) {
  // A warp (remote desktops and tablets in absolute mode place the pointer this way) makes
  // no raw motion.
  tracker.startPositionTracking();
  ASSERT_TRUE(tracker.isTracking());
  const auto before = tracker.motionBursts();
  const std::string warp = "DISPLAY=" + server.name() + " xdotool mousemove 123 45";
  ASSERT_EQ(std::system(warp.c_str()), 0);
  ASSERT_TRUE(test::waitUntil([&] { return tracker.motionBursts() > before; }));
  tracker.stopTracking();

  const std::vector<MouseMoveEvent> moves = writer->mouseMoves();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().x, 123);
  EXPECT_EQ(moves.back().y, 45);
}

TEST_F(CursorTrackerTest, SavesEachCursorOnceWithItsHotSpotAndSize) {
  const xcb_window_t left = client.createWindow(0, 0, 160, 240, 0x303030);
  const xcb_window_t right = client.createWindow(160, 0, 160, 240, 0x505050);
  client.setCursor(left, 16, 16, 3, 5, "korvane-test-hand");
  client.setCursor(right, 20, 10, 7, 2);  // an application's own cursor, without a name
  client.moveTo(300, 200);

  tracker.startPositionTracking();
  tracker.captureCursorImages();
  tracker.startBufferFlushTimer();
  for (const auto& [x, y] : {std::pair{50, 50}, {250, 50}, {60, 60}, {260, 60}, {40, 40}}) {
    const auto before = tracker.cursorChanges();
    client.moveTo(x, y);
    ASSERT_TRUE(test::waitUntil([&] { return tracker.cursorChanges() > before; }));
  }
  tracker.stopTracking();

  const std::vector<CursorInfo> infos = writer->cursorInfos();
  ASSERT_FALSE(infos.empty());
  EXPECT_EQ(infos.front().id, "arrow");  // the standard set first, in its order
  std::set<std::string> ids;
  for (const CursorInfo& info : infos) {
    EXPECT_TRUE(ids.insert(info.id).second) << "twice: " << info.id;
    const auto size = test::pngSize(writer->cursorsDir() / (info.id + ".png"));
    ASSERT_TRUE(size) << info.id;
    EXPECT_EQ(size->first, info.standardSize.width) << info.id;
    EXPECT_EQ(size->second, info.standardSize.height) << info.id;
  }
  // The cursor theme's standard cursors come along where the theme has them.
  if (x11::loadThemeCursor("xterm")) {
    EXPECT_TRUE(ids.contains("iBeam"));
  }
  auto find = [&](auto predicate) { return std::find_if(infos.begin(), infos.end(), predicate); };
  const auto named = find([](const CursorInfo& i) { return i.id == "korvane-test-hand"; });
  ASSERT_NE(named, infos.end());
  EXPECT_EQ(named->hotSpot, (CursorHotSpot{3, 5}));
  EXPECT_EQ(named->standardSize, (CursorStandardSize{16, 16}));
  EXPECT_TRUE(named->systemCursor);
  const auto own = find([](const CursorInfo& i) { return i.standardSize == CursorStandardSize{20, 10}; });
  ASSERT_NE(own, infos.end());
  EXPECT_EQ(own->id.rfind("cursor-", 0), 0u);
  EXPECT_EQ(own->hotSpot, (CursorHotSpot{7, 2}));
  EXPECT_FALSE(own->systemCursor);
}

// A server without RECORD (Xvfb then has no XTEST either: the pointer is warped): the pointer
// is read where each burst of motion took it.
TEST(CursorTracker, WithoutRecordThePointersMovesAreRecordedAllTheSame) {
  TestXServer server{320, 240, {"-extension", "RECORD"}};
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11CursorTracker tracker(writer, server.name());
  tracker.startPositionTracking();
  ASSERT_TRUE(tracker.isTracking());
  xcb_connection_t* c = xcb_connect(server.name().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  for (const auto& [x, y] : {std::pair{10, 20}, {123, 45}}) {
    const auto before = tracker.motionBursts();
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return tracker.motionBursts() > before; }));
  }
  xcb_disconnect(c);
  tracker.stopTracking();

  const std::vector<MouseMoveEvent> moves = writer->mouseMoves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].x, 10);
  EXPECT_EQ(moves[0].y, 20);
  EXPECT_EQ(moves[1].x, 123);
  EXPECT_EQ(moves[1].y, 45);
}

TEST(CursorTracker, WithoutAnXServerRecordsNoMovesButStillSavesTheArrow) {
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11CursorTracker tracker(writer, ":9999");
  tracker.startPositionTracking();
  EXPECT_FALSE(tracker.isTracking());
  tracker.captureCursorImages();
  tracker.startBufferFlushTimer();
  tracker.stopTracking();
  EXPECT_TRUE(writer->mouseMoves().empty());
  ASSERT_FALSE(writer->cursorInfos().empty());
  EXPECT_EQ(writer->cursorInfos().front().id, "arrow");
  EXPECT_TRUE(std::filesystem::exists(writer->cursorsDir() / "arrow.png"));
}

TEST(CursorImages, IdentifiersAndPictures) {
  x11::CursorImage image = x11::drawnArrow();
  EXPECT_EQ(x11::cursorIdentifier("left_ptr", image), "arrow");
  EXPECT_EQ(x11::cursorIdentifier("xterm", image), "iBeam");
  EXPECT_EQ(x11::cursorIdentifier("sb_h_double_arrow", image), "resizeLeftRight");
  EXPECT_EQ(x11::cursorIdentifier("my cursor/../x", image), "my_cursor_.._x");  // safe as a file name
  const std::string unnamed = x11::cursorIdentifier("", image);
  EXPECT_EQ(unnamed.rfind("cursor-", 0), 0u);
  EXPECT_EQ(x11::cursorIdentifier("..", image), unnamed);  // no name worth keeping
  image.hotX = 1;
  EXPECT_NE(x11::cursorIdentifier("", image), unnamed);  // another hot spot, another cursor

  EXPECT_EQ(x11::standardCursors().size(), 17u);
  const std::vector<std::uint8_t> png = x11::encodePng(x11::drawnArrow());
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_TRUE(x11::encodePng(x11::CursorImage{}).empty());
}

}  // namespace
}  // namespace korvane
