#pragma once

// Keeping a window on every workspace (virtual desktop), as the window manager's EWMH hints
// say it: _NET_WM_DESKTOP 0xFFFFFFFF ("all desktops") and _NET_WM_STATE_STICKY.

#include <xcb/xcb.h>

#include <cstdint>

namespace korvane::x11 {

class Connection;

inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// Puts `window` (a top-level client window) on every workspace. A window not mapped yet gets
// both properties, which the window manager reads when it maps the window (a state set
// earlier is kept, the sticky state added). A mapped window is asked for through the root
// window, as a window manager expects; without a window manager, nobody would answer, so the
// properties are written directly. True when the requests were accepted.
bool showOnAllWorkspaces(Connection& connection, xcb_window_t window);

// Whether `window` is on every workspace by its properties (both hints set).
bool isOnAllWorkspaces(Connection& connection, xcb_window_t window);

}  // namespace korvane::x11
