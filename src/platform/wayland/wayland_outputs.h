#pragma once

#include <string>
#include <vector>

#include "capture/capture_platform.h"

namespace korvane::wayland {

// The outputs (monitors) of a Wayland compositor, from its wl_output globals: each output's
// place in the desktop's space (its position as the compositor tells it; its size in
// logical points, the current mode's pixels divided by the output's scale), identified by the
// global's name. `display` names the compositor's socket (empty: $WAYLAND_DISPLAY). Throws
// std::runtime_error when the compositor cannot be reached.
std::vector<ShareableDisplay> listOutputs(const std::string& display = {});

}  // namespace korvane::wayland
