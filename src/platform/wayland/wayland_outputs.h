#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_platform.h"
#include "platform/x11/display_list.h"

namespace korvane::wayland {

// The outputs (monitors) of a Wayland compositor, from its wl_output globals: each output's
// place in the desktop's space (its position as the compositor tells it; its size in
// logical points, the current mode's pixels divided by the output's scale), identified by the
// global's name. `display` names the compositor's socket (empty: $WAYLAND_DISPLAY). Throws
// std::runtime_error when the compositor cannot be reached.
std::vector<ShareableDisplay> listOutputs(const std::string& display = {});

// The same outputs with their names ("DP-1", "HEADLESS-2"; "Display " and the identifier where
// the compositor names none), ordered by their place (left to right, then top to bottom).
// Throws std::runtime_error when the compositor cannot be reached.
x11::DisplayList outputList(const std::string& display = {});

// Calls `changed` on the calling thread's event loop whenever an output comes, goes or changes
// its mode, place or scale, until the holder is dropped. Throws std::runtime_error when the
// compositor cannot be reached.
std::shared_ptr<void> watchOutputs(std::function<void()> changed, const std::string& display = {});

}  // namespace korvane::wayland
