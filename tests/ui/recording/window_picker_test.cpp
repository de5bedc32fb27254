#include "ui/recording/window_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <cstring>

#include "platform/x11/pickable_windows.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_connection.h"
#include "x11_test_support.h"

namespace korvane::ui::recording {
namespace {

using test::TestClient;
using test::TestXServer;

struct WindowSpec {
  int x, y, width, height;
  std::string title;
  std::string windowClass;  // WM_CLASS class; empty: none
  std::string type;         // _NET_WM_WINDOW_TYPE_...; empty: none
  bool overrideRedirect = false;
};

// A mapped window as an application makes it (managed, unless override-redirect).
xcb_window_t makeWindow(TestClient& client, const WindowSpec& spec) {
  xcb_connection_t* c = client.get();
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {client.screen()->white_pixel, spec.overrideRedirect ? 1u : 0u};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client.root(), spec.x, spec.y, spec.width, spec.height,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, client.screen()->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      spec.title.size(), spec.title.data());
  if (!spec.windowClass.empty()) {
    const std::string value = "instance" + std::string(1, '\0') + spec.windowClass + std::string(1, '\0');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, value.size(),
                        value.data());
  }
  if (!spec.type.empty()) {
    const xcb_atom_t type = client.atom(spec.type);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, client.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                        32, 1, &type);
  }
  xcb_map_window(c, window);
  client.sync();
  return window;
}

TEST(WindowPickerList, FindsOtherApplicationsWindowsFrontToBackAndSkipsOursDocksMenusAndSmallOnes) {
  TestXServer server(800, 600);
  TestClient client(server.name());
  const xcb_window_t back = makeWindow(client, {50, 50, 400, 300, "Notes", "Gedit", ""});
  const xcb_window_t front = makeWindow(client, {200, 150, 300, 200, "", "Terminal", ""});
  makeWindow(client, {0, 0, 800, 30, "Panel", "Dock", "_NET_WM_WINDOW_TYPE_DOCK"});
  makeWindow(client, {250, 200, 120, 90, "Menu", "Menu", "", true});
  makeWindow(client, {260, 210, 50, 400, "Thin", "Thin", ""});
  makeWindow(client, {300, 220, 51, 51, "Smallest", "Small", ""});
  const xcb_window_t ours = makeWindow(client, {100, 100, 200, 200, "Recording panel", "Korvane", ""});

  const auto connection = x11::Connection::open(server.name());
  // Every test window belongs to this process: with another process's view they are all
  // others' windows, and ours is ours by registration.
  const std::vector<x11::PickableWindow> windows =
      x11::listPickableWindows(*connection, 0, {static_cast<std::int64_t>(ours)});
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].title, "Smallest");  // 51 × 51 can be picked
  EXPECT_EQ(windows[1].windowID, front);
  EXPECT_EQ(windows[1].ownerName, "Terminal");
  EXPECT_EQ(windows[1].title, "Terminal");  // no name: the owner's
  EXPECT_EQ(windows[1].bounds, (RectD{200, 150, 300, 200}));
  EXPECT_EQ(windows[2].windowID, back);
  EXPECT_EQ(windowLabel(windows[2]), QString("Gedit — Notes"));

  // Under the thin window the one behind it is found; where only ours is, nothing.
  EXPECT_EQ(x11::windowAt(windows, 280, 500), std::nullopt);
  EXPECT_EQ(x11::windowAt(windows, 270, 260)->windowID, front);
  EXPECT_EQ(x11::windowAt(windows, 60, 60)->windowID, back);
  EXPECT_FALSE(x11::windowAt(windows, 600, 500));

  // With this process's own identity, all of them are ours.
  EXPECT_TRUE(x11::listPickableWindows(*connection, ::getpid(), {}).empty());
  EXPECT_FALSE(x11::compositingManagerRunning(*connection));
}

TEST(WindowPicker, HighlightsTheWindowUnderThePointerOnItsScreenAndAClickPicksItOnce) {
  WindowManager registry(0);
  const std::vector<WindowUnderCursor> list = {
      {11, "Notes", "Gedit", RectD{2000, 100, 400, 300}},
      {12, "Browser", "", RectD{100, 100, 800, 600}},
  };
  int listed = 0;
  WindowPickerController picker(
      [&] {
        ++listed;
        return list;
      },
      registry);
  std::vector<std::tuple<std::uint32_t, std::string, std::string>> picks;
  int cancels = 0;
  picker.show([&](std::uint32_t id, const std::string& title,
                  const std::string& owner) { picks.emplace_back(id, title, owner); },
              [&] { ++cancels; });
  ASSERT_EQ(picker.overlays().size(), 2u);
  EXPECT_EQ(registry.entryCount(), 2u);
  EXPECT_TRUE(picker.isPolling());
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed >= 3; }, 20000));  // the poll runs by itself

  picker.updateHighlightForAllOverlays(QPoint(2100, 200));
  WindowPickerView* first = picker.overlays()[0];
  WindowPickerView* second = picker.overlays()[1];
  EXPECT_FALSE(first->highlightedWindowInfo);
  ASSERT_TRUE(second->highlightedWindowInfo);
  EXPECT_EQ(second->highlightedWindowInfo->windowID, 11u);

  QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(5, 5));  // nothing highlighted there: stays open
  EXPECT_TRUE(first->isVisible());
  QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(180, 200));
  EXPECT_FALSE(picker.isPolling());
  EXPECT_TRUE(picks.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picks.empty(); }, 20000));
  EXPECT_EQ(picks[0], std::make_tuple(11u, std::string("Notes"), std::string("Gedit")));
  QTest::keyClick(second, Qt::Key_Escape);
  QTest::qWait(20);
  EXPECT_EQ(picks.size(), 1u);
  EXPECT_EQ(cancels, 0);
}

// A click picks the window under it also when it comes right after a move, before the poll
// has moved the highlight there: never the window the pointer just left, nor nothing.
TEST(WindowPicker, AClickPicksTheWindowUnderItBeforeThePollFollowsThePointer) {
  WindowManager registry(0);
  ASSERT_FALSE(QGuiApplication::screens().isEmpty());
  const QPoint origin = QGuiApplication::screens().front()->geometry().topLeft();  // the first overlay's
  const std::vector<WindowUnderCursor> list = {
      {21, "Editor", "Code", RectD{origin.x() + 0.0, origin.y() + 0.0, 300, 300}},
      {22, "Chat", "Messages", RectD{origin.x() + 400.0, origin.y() + 0.0, 300, 300}},
  };
  WindowPickerController picker([&] { return list; }, registry);
  std::vector<std::uint32_t> picks;
  picker.show([&](std::uint32_t id, const std::string&, const std::string&) { picks.push_back(id); }, [] {});
  ASSERT_FALSE(picker.overlays().empty());
  WindowPickerView* view = picker.overlays()[0];
  ASSERT_EQ(view->screenFrame().topLeft().toPoint(), origin);
  picker.updateHighlightForAllOverlays(origin + QPoint(100, 100));  // the last poll: over the editor
  ASSERT_TRUE(view->highlightedWindowInfo);
  ASSERT_EQ(view->highlightedWindowInfo->windowID, 21u);
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(500, 100));  // clicked over the chat
  ASSERT_TRUE(QTest::qWaitFor([&] { return !picks.empty(); }, 20000));
  EXPECT_EQ(picks, std::vector<std::uint32_t>{22u});
}

}  // namespace
}  // namespace korvane::ui::recording
