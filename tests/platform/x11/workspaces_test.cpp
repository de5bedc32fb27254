// A window on every workspace: the EWMH hints written on a window not mapped yet (and on a
// mapped one when no window manager runs), and asked of the window manager for a mapped one.

#include "platform/x11/workspaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

using test::TestClient;
using test::TestXServer;

xcb_window_t plainWindow(TestClient& client, bool mapped) {
  const xcb_window_t window = xcb_generate_id(client.get());
  xcb_create_window(client.get(), XCB_COPY_FROM_PARENT, window, client.root(), 10, 10, 100, 80, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, client.screen()->root_visual, 0, nullptr);
  if (mapped) xcb_map_window(client.get(), window);
  client.sync();
  return window;
}

std::vector<xcb_atom_t> states(TestClient& client, xcb_window_t window) {
  auto* value = xcb_get_property_reply(
      client.get(),
      xcb_get_property(client.get(), 0, window, client.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
  std::vector<xcb_atom_t> atoms;
  if (value && value->format == 32) {
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(value));
    atoms.assign(data, data + xcb_get_property_value_length(value) / 4);
  }
  std::free(value);
  return atoms;
}

TEST(Workspaces, AWindowNotMappedOrWithoutWindowManagerCarriesBothHints) {
  TestXServer server(320, 240);
  TestClient client(server.name());
  auto connection = x11::Connection::open(server.name());
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    const xcb_window_t window = plainWindow(client, mapped);
    // A state set earlier (Qt's "above" for a panel) stays.
    const xcb_atom_t above = client.atom("_NET_WM_STATE_ABOVE");
    xcb_change_property(client.get(), XCB_PROP_MODE_REPLACE, window, client.atom("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 1, &above);
    client.sync();
    EXPECT_FALSE(x11::isOnAllWorkspaces(*connection, window));
    ASSERT_TRUE(x11::showOnAllWorkspaces(*connection, window));
    ASSERT_TRUE(x11::showOnAllWorkspaces(*connection, window));  // twice: one sticky state
    EXPECT_TRUE(x11::isOnAllWorkspaces(*connection, window));
    EXPECT_EQ(states(client, window), (std::vector<xcb_atom_t>{above, client.atom("_NET_WM_STATE_STICKY")}));
  }
}

TEST(Workspaces, AMappedWindowIsAskedForThroughTheWindowManager) {
  TestXServer server(320, 240);
  TestClient client(server.name());
  auto connection = x11::Connection::open(server.name());
  const xcb_window_t window = plainWindow(client, true);
  // A window manager's stand-in: it names its check window and takes the root's requests.
  TestClient manager(server.name());
  const xcb_window_t check = plainWindow(manager, false);
  xcb_change_property(manager.get(), XCB_PROP_MODE_REPLACE, manager.root(),
                      manager.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, &check);
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(manager.get(), manager.root(), XCB_CW_EVENT_MASK, &mask);
  manager.sync();

  ASSERT_TRUE(x11::showOnAllWorkspaces(*connection, window));
  std::vector<xcb_client_message_event_t> asked;
  ASSERT_TRUE(test::waitUntil([&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(manager.get())) {
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
        asked.push_back(*reinterpret_cast<xcb_client_message_event_t*>(event));
      std::free(event);
    }
    return asked.size() >= 2;
  }));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].window, window);
  EXPECT_EQ(asked[0].type, manager.atom("_NET_WM_DESKTOP"));
  EXPECT_EQ(asked[0].data.data32[0], x11::kAllDesktops);
  EXPECT_EQ(asked[1].window, window);
  EXPECT_EQ(asked[1].type, manager.atom("_NET_WM_STATE"));
  EXPECT_EQ(asked[1].data.data32[0], 1u);  // add
  EXPECT_EQ(asked[1].data.data32[1], manager.atom("_NET_WM_STATE_STICKY"));
  // The window manager owns a mapped window's hints: they are left to it.
  EXPECT_FALSE(x11::isOnAllWorkspaces(*connection, window));
}

}  // namespace
}  // namespace korvane
