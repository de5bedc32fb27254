#pragma once

#include <filesystem>
#include <string>

// The Wayland half of bench_capture, run when it runs in a Wayland session (scripts/with-test-services
// --wayland, with KORVANE_WAYLAND_OUTPUT=1920x1080@60Hz): the moving pattern full screen on the
// session's output, recorded through the desktop portal and PipeWire into the session writer.
struct WaylandTrial {
  std::string problem;       // empty when it ran
  double recorderCpu = 0;    // this process
  double compositorCpu = 0;  // sway and the portal's backend, which copy the pictures
  long delivered = 0;        // handed to the writer
  long written = 0;
  long dropped = 0;      // handed over but not written
  long missing = 0;      // ticks of the 60 fps timeline without a picture in the movie
  long missedTicks = 0;  // of them, ticks the stream's thread missed
  long repeated = 0;     // pictures handed on again, no newer one having come
  double megabytes = 0;
};

// Whether this process runs in a Wayland session with the desktop portal.
bool inWaylandSession();
WaylandTrial recordWayland(int frames, const std::filesystem::path& folder);
