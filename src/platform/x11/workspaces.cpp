#include "platform/x11/workspaces.h"

#include <algorithm>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

namespace {

// A window manager that follows EWMH names its check window on the root window.
bool windowManagerRunning(Connection& connection) {
  xcb_connection_t* c = connection.get();
  const xcb_atom_t check = connection.atom("_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  const auto property = reply(c, xcb_get_property(c, 0, connection.root(), check, XCB_ATOM_WINDOW, 0, 1),
                              xcb_get_property_reply);
  return property && property->format == 32 && xcb_get_property_value_length(property.get()) >= 4;
}

std::vector<xcb_atom_t> atomList(Connection& connection, xcb_window_t window, xcb_atom_t property) {
  xcb_connection_t* c = connection.get();
  const auto value =
      reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), xcb_get_property_reply);
  if (!value || value->format != 32 || value->type != XCB_ATOM_ATOM) return {};
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(value.get()));
  return {atoms, atoms + xcb_get_property_value_length(value.get()) / 4};
}

bool sendToRoot(Connection& connection, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                std::uint32_t d1, std::uint32_t d2, std::uint32_t d3) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  message.data.data32[0] = d0;
  message.data.data32[1] = d1;
  message.data.data32[2] = d2;
  message.data.data32[3] = d3;
  message.data.data32[4] = 0;
  return succeeded(connection.get(), xcb_send_event_checked(connection.get(), 0, connection.root(),
                                                            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                                                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                                            reinterpret_cast<const char*>(&message)));
}

}  // namespace

bool showOnAllWorkspaces(Connection& connection, xcb_window_t window) {
  xcb_connection_t* c = connection.get();
  const xcb_atom_t desktop = connection.atom("_NET_WM_DESKTOP");
  const xcb_atom_t state = connection.atom("_NET_WM_STATE");
  const xcb_atom_t sticky = connection.atom("_NET_WM_STATE_STICKY");
  if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE) return false;
  const auto attributes = reply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
  if (!attributes) return false;
  const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  if (mapped && windowManagerRunning(connection)) {
    // Source indication 1: a normal application.
    const bool onAll = sendToRoot(connection, window, desktop, kAllDesktops, 1, 0, 0);
    const bool stuck = sendToRoot(connection, window, state, /*_NET_WM_STATE_ADD*/ 1, sticky, 0, 1);
    return onAll && stuck;
  }
  std::vector<xcb_atom_t> states = atomList(connection, window, state);
  if (std::find(states.begin(), states.end(), sticky) == states.end()) states.push_back(sticky);
  const bool stuck =
      succeeded(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                                               states.size(), states.data()));
  const std::uint32_t all = kAllDesktops;
  const bool onAll = succeeded(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, desktop,
                                                              XCB_ATOM_CARDINAL, 32, 1, &all));
  return stuck && onAll;
}

bool isOnAllWorkspaces(Connection& connection, xcb_window_t window) {
  xcb_connection_t* c = connection.get();
  const xcb_atom_t desktop = connection.atom("_NET_WM_DESKTOP");
  const auto value =
      reply(c, xcb_get_property(c, 0, window, desktop, XCB_ATOM_CARDINAL, 0, 1), xcb_get_property_reply);
  if (!value || value->format != 32 || xcb_get_property_value_length(value.get()) < 4) return false;
  if (*static_cast<const std::uint32_t*>(xcb_get_property_value(value.get())) != kAllDesktops) return false;
  const std::vector<xcb_atom_t> states = atomList(connection, window, connection.atom("_NET_WM_STATE"));
  return std::find(states.begin(), states.end(), connection.atom("_NET_WM_STATE_STICKY")) != states.end();
}

}  // namespace korvane::x11
