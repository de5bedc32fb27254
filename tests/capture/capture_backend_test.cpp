#include "capture/capture_backend.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(CaptureBackend, TheSessionChoosesUnlessTheUserDid) {
  struct Case {
    const char* sessionType;
    const char* waylandDisplay;
    const char* stored;
    CaptureBackend expected;
  };
  const Case cases[] = {
      {"wayland", "wayland-0", "", CaptureBackend::wayland},
      {"wayland", "", "automatic", CaptureBackend::wayland},  // the variable may be missing in a service
      {"x11", "", "", CaptureBackend::x11},
      {"x11", "wayland-1", "", CaptureBackend::x11},  // a compositor nested in an X11 session
      {"", "wayland-0", "", CaptureBackend::wayland},
      {"tty", "", "", CaptureBackend::x11},
      {"", "", "", CaptureBackend::x11},
      {"wayland", "wayland-0", "x11", CaptureBackend::x11},  // the user's choice wins
      {"x11", "", "wayland", CaptureBackend::wayland},
      {"wayland", "wayland-0", "nonsense", CaptureBackend::wayland},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseCaptureBackend(c.sessionType, c.waylandDisplay, c.stored), c.expected)
        << "XDG_SESSION_TYPE=" << c.sessionType << " WAYLAND_DISPLAY=" << c.waylandDisplay
        << " stored=" << c.stored;
}

}  // namespace
}  // namespace korvane
