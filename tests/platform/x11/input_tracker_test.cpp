#include "platform/x11/input_tracker.h"

#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include "capture/session_writer.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

using test::TempDir;
using test::TestClient;
using test::TestXServer;
using Modifiers = std::vector<std::string>;

constexpr std::uint32_t kShift = 0xffe1;
constexpr std::uint32_t kControl = 0xffe3;
constexpr std::uint32_t kAlt = 0xffe9;
constexpr std::uint32_t kSuper = 0xffeb;
constexpr std::uint32_t kF1 = 0xffbe;

struct Key {
  std::string character;
  bool down;
  Modifiers modifiers;
  bool repeat = false;
};

class InputTrackerTest : public ::testing::Test {
 protected:
  InputTrackerTest() {
    tracker.startTracking();
    EXPECT_TRUE(tracker.isTracking());
  }

  // Waits until the tracker has handled `count` more raw events than before.
  void settle(std::uint64_t before, std::uint64_t count) {
    ASSERT_TRUE(test::waitUntil([&] { return tracker.eventsHandled() >= before + count; }));
  }
  void hold(std::uint32_t keysym, bool press) { client.key(client.keycodeOf(keysym).first, press); }

  void expectKeys(const std::vector<Key>& expected) {
    const std::vector<KeystrokeEvent> keys = writer->keystrokes();
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].character, expected[i].character) << i;
      EXPECT_EQ(keys[i].type, expected[i].down ? KeystrokeEvent::KeyEventType::keyDown
                                               : KeystrokeEvent::KeyEventType::keyUp)
          << i;
      EXPECT_EQ(keys[i].activeModifiers, expected[i].modifiers) << i;
      EXPECT_EQ(keys[i].isARepeat, expected[i].repeat) << i;
      if (i > 0) {
        EXPECT_GE(keys[i].processTimeMs, keys[i - 1].processTimeMs);
      }
    }
  }

  TestXServer server{320, 240};
  TestClient client{server.name()};
  TempDir dir;
  std::shared_ptr<SessionWriter> writer = std::make_shared<SessionWriter>(dir.path());
  X11InputEventTracker tracker{writer, server.name()};
};

TEST_F(InputTrackerTest, ClicksLandWithTheirButtonPositionAndModifiers) {
  // The position is read when the click is handled, a moment after it happened, and events
  // of the same millisecond cannot be told apart: each step waits for the tracker, as a hand
  // would be slower than XTEST.
  auto step = [&](auto action, std::uint64_t events) {
    const auto before = tracker.eventsHandled();
    action();
    settle(before, events);
  };
  client.moveTo(100, 50);
  step([&] { client.click(1); }, 2);
  client.moveTo(120, 60);
  step([&] { client.click(3); }, 2);
  step([&] { client.click(2); }, 2);  // the middle button and the wheel record nothing
  step([&] { client.click(4); }, 2);
  client.moveTo(30, 40);
  step([&] { hold(kSuper, true); }, 1);
  step([&] { hold(kShift, true); }, 1);
  step([&] { client.click(1); }, 2);
  step([&] { hold(kShift, false); }, 1);
  step([&] { hold(kSuper, false); }, 1);
  tracker.stopTracking();

  struct Click {
    bool down;
    const char* button;
    double x, y;
    Modifiers modifiers;
  };
  const std::vector<Click> expected = {
      {true, "left", 100, 50, {}},
      {false, "left", 100, 50, {}},
      {true, "right", 120, 60, {}},
      {false, "right", 120, 60, {}},
      {true, "left", 30, 40, {"command", "shift"}},
      {false, "left", 30, 40, {"command", "shift"}},
  };
  const std::vector<MouseClickEvent> clicks = writer->mouseClicks();
  ASSERT_EQ(clicks.size(), expected.size());
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].type,
              expected[i].down ? MouseClickEvent::ClickType::mouseDown : MouseClickEvent::ClickType::mouseUp)
        << i;
    EXPECT_EQ(clicks[i].button, expected[i].button) << i;
    EXPECT_EQ(clicks[i].x, expected[i].x) << i;
    EXPECT_EQ(clicks[i].y, expected[i].y) << i;
    EXPECT_EQ(clicks[i].activeModifiers, expected[i].modifiers) << i;
    EXPECT_EQ(clicks[i].cursorId, "arrow");
  }
  EXPECT_TRUE(writer->keystrokes().empty());  // modifier keys on their own record nothing
}

TEST_F(InputTrackerTest, ClicksOnOurOwnWindowsAreLeftOut) {
  // Our panel, with its Stop button, and another application's window beside it.
  const xcb_window_t panel = client.createWindow(10, 10, 100, 40, 0x202020);
  client.createWindow(150, 10, 100, 100, 0xE0E0E0);
  client.sync();
  tracker.leaveOutClicksOn({panel});
  auto click = [&](int x, int y) {
    client.moveTo(x, y);
    const auto before = tracker.eventsHandled();
    client.click(1);
    settle(before, 2);
  };
  click(200, 50);   // on the other window
  click(50, 30);    // Stop
  click(300, 200);  // on the desktop
  // A press on the panel and its release elsewhere: neither end is kept.
  client.moveTo(60, 20);
  auto before = tracker.eventsHandled();
  client.button(1, true);
  settle(before, 1);
  client.moveTo(250, 150);
  before = tracker.eventsHandled();
  client.button(1, false);
  settle(before, 1);
  tracker.stopTracking();

  const std::vector<MouseClickEvent> clicks = writer->mouseClicks();
  ASSERT_EQ(clicks.size(), 4u);
  const std::pair<double, double> at[] = {{200, 50}, {200, 50}, {300, 200}, {300, 200}};
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].x, at[i].first) << i;
    EXPECT_EQ(clicks[i].y, at[i].second) << i;
  }
}

TEST_F(InputTrackerTest, AClickHasTheModifiersHeldAtItsButtonThoughAKeyChangesThemInTheSameMillisecond) {
  // Keys and buttons reach the tracker on two connections; sent in one go, the server handles
  // these in one millisecond, so their times cannot order them.
  const xcb_keycode_t shift = client.keycodeOf(kShift).first;
  const xcb_keycode_t control = client.keycodeOf(kControl).first;
  auto fake = [&](std::uint8_t type, std::uint8_t detail) {
    xcb_test_fake_input(client.get(), type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  };
  client.moveTo(40, 30);
  auto before = tracker.eventsHandled();
  hold(kShift, true);
  settle(before, 1);
  before = tracker.eventsHandled();
  fake(XCB_BUTTON_PRESS, 1);
  fake(XCB_KEY_RELEASE, shift);  // let go of Shift right after pressing the button
  fake(XCB_BUTTON_RELEASE, 1);
  fake(XCB_BUTTON_PRESS, 3);
  fake(XCB_KEY_PRESS, control);  // Control pressed right after the button
  fake(XCB_BUTTON_RELEASE, 3);
  fake(XCB_KEY_RELEASE, control);
  client.sync();
  settle(before, 7);
  tracker.stopTracking();

  const std::vector<std::pair<MouseClickEvent::ClickType, Modifiers>> expected = {
      {MouseClickEvent::ClickType::mouseDown, {"shift"}},
      {MouseClickEvent::ClickType::mouseUp, {}},
      {MouseClickEvent::ClickType::mouseDown, {}},
      {MouseClickEvent::ClickType::mouseUp, {"control"}},
  };
  const std::vector<MouseClickEvent> clicks = writer->mouseClicks();
  ASSERT_EQ(clicks.size(), expected.size());
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].type, expected[i].first) << i;
    EXPECT_EQ(clicks[i].activeModifiers, expected[i].second) << i;
  }
}

TEST_F(InputTrackerTest, KeystrokesCarryTheirTextModifiersAndRepeats) {
  const auto before = tracker.eventsHandled();
  client.type("aB1");  // B with Shift: 8 events
  hold(kControl, true);
  client.tap('c');
  hold(kControl, false);
  hold(kSuper, true);
  client.tap('s');
  hold(kSuper, false);
  hold(kAlt, true);
  client.tap('x');
  hold(kAlt, false);
  client.tap(kF1);
  hold('r', true);  // held: a second press before the release
  hold('r', true);
  hold('r', false);
  settle(before, 8 + 12 + 2 + 3);
  tracker.stopTracking();

  expectKeys({
      {"a", true, {}},
      {"a", false, {}},
      {"B", true, {"shift"}},
      {"B", false, {"shift"}},
      {"1", true, {}},
      {"1", false, {}},
      {"\x03", true, {"control"}},
      {"\x03", false, {"control"}},
      {"s", true, {"command"}},
      {"s", false, {"command"}},
      {"x", true, {"option"}},
      {"x", false, {"option"}},
      {"", true, {}},  // a key without text still counts
      {"", false, {}},
      {"r", true, {}, false},
      {"r", true, {}, true},
      {"r", false, {}},
  });
}

TEST_F(InputTrackerTest, AHeldKeyRepeatsAsTheKeyboardControlsSay) {
  // X sends no raw events for its own auto-repeat (660 ms, then 25 a second on Xvfb).
  const auto before = tracker.eventsHandled();
  hold('w', true);
  settle(before, 1);
  ASSERT_TRUE(test::waitUntil([&] { return writer->keystrokes().size() >= 3; }));
  hold('w', false);
  ASSERT_TRUE(test::waitUntil(
      [&] { return writer->keystrokes().back().type == KeystrokeEvent::KeyEventType::keyUp; }));
  tracker.stopTracking();

  const std::vector<KeystrokeEvent> keys = writer->keystrokes();
  ASSERT_GE(keys.size(), 4u);
  EXPECT_FALSE(keys.front().isARepeat);
  for (std::size_t i = 1; i + 1 < keys.size(); ++i) {
    EXPECT_EQ(keys[i].character, "w");
    EXPECT_EQ(keys[i].type, KeystrokeEvent::KeyEventType::keyDown);
    EXPECT_TRUE(keys[i].isARepeat);
  }
  EXPECT_GE(keys[1].processTimeMs - keys[0].processTimeMs, 600);  // after the delay
  EXPECT_EQ(keys.back().type, KeystrokeEvent::KeyEventType::keyUp);
  EXPECT_FALSE(keys.back().isARepeat);
}

TEST_F(InputTrackerTest, PausingDropsEverything) {
  auto before = tracker.eventsHandled();
  tracker.setPaused(true);
  client.tap('p');
  client.click(1);
  settle(before, 4);
  tracker.setPaused(false);
  before = tracker.eventsHandled();
  client.tap('q');
  settle(before, 2);
  tracker.stopTracking();
  expectKeys({{"q", true, {}}, {"q", false, {}}});
  EXPECT_TRUE(writer->mouseClicks().empty());
}

TEST_F(InputTrackerTest, NothingTypedDuringAnotherClientsKeyboardGrabIsRecorded) {
  TestClient prompt(server.name());  // a password prompt grabs the keyboard
  std::free(xcb_grab_keyboard_reply(prompt.get(),
                                    xcb_grab_keyboard(prompt.get(), 1, prompt.root(), XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
  auto before = tracker.eventsHandled();
  client.type("secret");
  client.moveTo(70, 80);
  client.click(1);  // clicks meanwhile still count
  settle(before, 2);
  xcb_ungrab_keyboard(prompt.get(), XCB_CURRENT_TIME);
  prompt.sync();
  before = tracker.eventsHandled();
  client.tap('z');
  settle(before, 2);
  tracker.stopTracking();

  expectKeys({{"z", true, {}}, {"z", false, {}}});
  ASSERT_EQ(writer->mouseClicks().size(), 2u);
  EXPECT_EQ(writer->mouseClicks()[0].x, 70);
}

TEST(InputTracker, WithoutAnXServerRecordsNothing) {
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11InputEventTracker tracker(writer, ":9999");
  tracker.startTracking();
  EXPECT_FALSE(tracker.isTracking());
  tracker.stopTracking();
}

}  // namespace
}  // namespace korvane
