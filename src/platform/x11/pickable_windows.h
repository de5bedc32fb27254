#pragma once

// The windows a user can pick for a window recording: the ordinary windows of other
// applications, front first, as the window picker highlights them under the pointer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/geometry.h"

namespace korvane::x11 {

class Connection;

struct PickableWindow {
  std::uint32_t windowID = 0;  // the client window (what a window recording records)
  std::string title;           // its name; the owner's name when it has none
  std::string ownerName;       // the application: WM_CLASS's class, else the process's name; may be empty
  RectD bounds;                // root coordinates (pixels, origin top left, y downward)

  friend bool operator==(const PickableWindow&, const PickableWindow&) = default;
};

// The viewable top-level windows, front first, without: override-redirect windows (menus,
// tooltips, popups), windows whose type is a dock, desktop, menu, toolbar, splash,
// notification or tooltip (the panels and backgrounds of the desktop), windows of
// `ownProcessID`, windows whose client number is among `excluded` (this application's
// registered windows), and windows of 50 pixels or less in either direction.
std::vector<PickableWindow> listPickableWindows(Connection& connection, std::int64_t ownProcessID,
                                                const std::vector<std::int64_t>& excluded);

// The first window of `windows` (front first) that contains `point`.
std::optional<PickableWindow> windowAt(const std::vector<PickableWindow>& windows, double x, double y);

// Whether a compositing manager runs on the connection's screen (someone owns _NET_WM_CM_Sn):
// without one, translucent windows show black where they should let the desktop through.
bool compositingManagerRunning(Connection& connection);

}  // namespace korvane::x11
