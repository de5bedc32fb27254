#include "platform/x11/pickable_windows.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include "platform/x11/window_list.h"
#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

namespace {

constexpr double kMinimumSide = 50.0;

// The atoms of _NET_WM_WINDOW_TYPE on `window`.
std::vector<xcb_atom_t> windowTypes(Connection& connection, xcb_window_t window) {
  xcb_connection_t* c = connection.get();
  const xcb_atom_t property = connection.atom("_NET_WM_WINDOW_TYPE");
  if (property == XCB_ATOM_NONE) return {};
  const auto answer =
      reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 32), xcb_get_property_reply);
  if (!answer || answer->format != 32) return {};
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(answer.get()));
  const int count = xcb_get_property_value_length(answer.get()) / 4;
  return std::vector<xcb_atom_t>(atoms, atoms + count);
}

bool isDesktopPart(Connection& connection, xcb_window_t window) {
  static constexpr std::array<std::string_view, 7> kSkipped = {
      "_NET_WM_WINDOW_TYPE_DOCK",    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_MENU",
      "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_NOTIFICATION",
      "_NET_WM_WINDOW_TYPE_TOOLTIP"};
  for (const xcb_atom_t type : windowTypes(connection, window))
    for (const std::string_view name : kSkipped)
      if (type == connection.atom(name)) return true;
  return false;
}

// WM_CLASS holds two strings, the instance and the class; the class names the application.
std::string windowClass(Connection& connection, xcb_window_t window) {
  const std::string value = textProperty(connection, window, XCB_ATOM_WM_CLASS);
  const std::size_t end = value.find('\0');
  if (end == std::string::npos) return value;
  std::string cls = value.substr(end + 1);
  if (const std::size_t nul = cls.find('\0'); nul != std::string::npos) cls.resize(nul);
  return cls.empty() ? value.substr(0, end) : cls;
}

std::string processName(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

bool overrideRedirect(Connection& connection, xcb_window_t window) {
  xcb_connection_t* c = connection.get();
  const auto attributes = reply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
  return !attributes || attributes->override_redirect;
}

}  // namespace

std::vector<PickableWindow> listPickableWindows(Connection& connection, std::int64_t ownProcessID,
                                                const std::vector<std::int64_t>& excluded) {
  std::vector<PickableWindow> result;
  for (const ShareableWindow& window : listShareableWindows(connection)) {
    if (window.frame.width <= kMinimumSide || window.frame.height <= kMinimumSide) continue;
    if (window.ownerProcessID && *window.ownerProcessID == ownProcessID) continue;
    if (std::find(excluded.begin(), excluded.end(), static_cast<std::int64_t>(window.windowID)) !=
        excluded.end())
      continue;
    const xcb_window_t topLevel = topLevelOf(connection, window.windowID);
    if (topLevel == XCB_WINDOW_NONE || overrideRedirect(connection, topLevel)) continue;
    if (isDesktopPart(connection, window.windowID)) continue;
    PickableWindow pick;
    pick.windowID = window.windowID;
    pick.bounds = window.frame;
    pick.ownerName = windowClass(connection, window.windowID);
    if (pick.ownerName.empty() && window.ownerProcessID) pick.ownerName = processName(*window.ownerProcessID);
    pick.title = window.title.empty() ? pick.ownerName : window.title;
    result.push_back(std::move(pick));
  }
  return result;
}

std::optional<PickableWindow> windowAt(const std::vector<PickableWindow>& windows, double x, double y) {
  for (const PickableWindow& window : windows) {
    const RectD& r = window.bounds;
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return window;
  }
  return std::nullopt;
}

bool compositingManagerRunning(Connection& connection) {
  xcb_connection_t* c = connection.get();
  int screenNumber = 0;
  const xcb_setup_t* setup = xcb_get_setup(c);
  for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it), ++screenNumber)
    if (it.data->root == connection.root()) break;
  const xcb_atom_t selection = connection.atom("_NET_WM_CM_S" + std::to_string(screenNumber));
  if (selection == XCB_ATOM_NONE) return false;
  const auto owner = reply(c, xcb_get_selection_owner(c, selection), xcb_get_selection_owner_reply);
  return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace korvane::x11
