#pragma once

// The displays of the X screen, from RandR's monitors.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_platform.h"

namespace korvane::x11 {

class Connection;

struct DisplayList {
  std::vector<ShareableDisplay> displays;  // the primary display first, then the others in RandR's order
  std::vector<std::string> names;          // one per display, same order
};

// Lists the displays: one per RandR monitor (RandR 1.5), each identified by its monitor's name
// atom, which stays the same while the X server runs. Without RandR 1.5 the whole screen is one
// display identified by the root window. Sizes are in pixels, frames in root coordinates.
// A display is named after the monitor in its first output's EDID, else after the RandR
// monitor ("DP-1"), else "Display " and its identifier. Throws X11Error when the server
// does not answer.
DisplayList queryDisplays(Connection& connection);

// The monitor name of an EDID block (its display descriptor 0xFC), trimmed; none when the
// block is not EDID or names no monitor.
std::optional<std::string> edidMonitorName(std::span<const std::uint8_t> edid);

}  // namespace korvane::x11
