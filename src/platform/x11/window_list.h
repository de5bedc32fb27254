#pragma once

// The on-screen windows of the X screen.
//
// A window is known by its client window (the one its application made, which holds
// WM_STATE under a window manager); it is drawn, placed and stacked as its top-level window
// (the root's child that holds it: the window manager's frame, or the client itself when
// there is no window manager, or for override-redirect windows such as menus).

#include <xcb/xcb.h>

#include <vector>

#include "capture/capture_platform.h"

namespace korvane::x11 {

class Connection;

// The viewable top-level windows, front first. `windowID` is the client window, `frame` the
// top-level window's area in root coordinates (inside its border), `ownerProcessID` the
// process of the client that made the window (from the X-Resource extension, else the
// window's _NET_WM_PID), `title` its _NET_WM_NAME or WM_NAME.
std::vector<ShareableWindow> listShareableWindows(Connection& connection);

// The root's child that holds `window` (itself when it is one); XCB_WINDOW_NONE when the
// window no longer exists.
xcb_window_t topLevelOf(Connection& connection, xcb_window_t window);

// The top-level windows, bottom first, as the root's children are stacked.
std::vector<xcb_window_t> stackingOrder(Connection& connection);

}  // namespace korvane::x11
