#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/pixel_rect.h"
#include "platform/x11/shm_grabber.h"

namespace korvane::x11 {

class Connection;

// Leaves windows out of pictures read from the root window. X cannot leave a window out of
// a read of the screen, so the picture is read as it is and then, where an excluded window
// shows, repainted from what lies beneath it: the desktop background (the root's
// _XROOTPMAP_ID picture, else black) and every other top-level window from bottom to top,
// each read from its own Composite buffer (which holds it whole, also where it is covered).
// That needs the top-level windows redirected (Composite's automatic redirection, which the
// screen capture turns on). Pictures without a visible excluded window cost one request per
// excluded window and nothing else.
class WindowExcluder {
 public:
  // `excludedWindows` are client windows; each stands for its top-level window.
  WindowExcluder(Connection& connection, const std::vector<xcb_window_t>& excludedWindows);
  ~WindowExcluder();
  WindowExcluder(const WindowExcluder&) = delete;
  WindowExcluder& operator=(const WindowExcluder&) = delete;

  bool empty() const { return entries_.empty(); }

  // Asks, on the reading connection and so ahead of the read, where the excluded windows
  // are: a window that changes place or size while the picture is read is painted over
  // where it was then as well as where it is now. Answered in the next apply().
  void beforeRead();

  // `pixels` hold the area `area` of the root window (root coordinates), rows `stride` bytes
  // apart; `screen` is the root window's own area. Returns how many areas of excluded
  // windows were painted over.
  int apply(std::uint8_t* pixels, int stride, const PixelRect& area, const PixelRect& screen);

  // Questions about the state of some windows, asked at once; the answers are read later.
  struct StateQuestions {
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
  };

 private:
  struct Asked {
    std::vector<xcb_window_t> topLevels;
    StateQuestions questions;
  };
  void discard(const Asked& asked);
  struct Entry {
    xcb_window_t client;
    xcb_window_t topLevel;
  };
  struct Layer {
    xcb_window_t window;
    PixelRect rect;
    int depth;
  };

  void paintBackground(std::uint8_t* pixels, int stride, const PixelRect& area, const PixelRect& patch);
  void paintLayer(std::uint8_t* pixels, int stride, const PixelRect& area, const Layer& layer,
                  const PixelRect& patch);

  Connection& connection_;
  ShmGrabber grabber_;
  std::vector<Entry> entries_;
  std::optional<Asked> before_;
};

}  // namespace korvane::x11
