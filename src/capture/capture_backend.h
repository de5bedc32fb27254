#pragma once

#include <string_view>

namespace korvane {

// Which desktop the screen is recorded from: an X11 display, or a Wayland desktop through the
// desktop portal and PipeWire (where clicks and keystrokes cannot be recorded).
enum class CaptureBackend { x11, wayland };

// The settings key of the user's choice: "automatic" (or nothing), "x11" or "wayland".
inline constexpr const char* kCaptureBackendKey = "captureBackend";

// The stored choice when it names a backend; else the session's: Wayland when
// XDG_SESSION_TYPE says "wayland", or says nothing and WAYLAND_DISPLAY names a compositor;
// X11 otherwise (an X11 session, or a Wayland compositor nested in one).
CaptureBackend chooseCaptureBackend(std::string_view sessionType, std::string_view waylandDisplay,
                                    std::string_view stored);

// The same with this process's environment and the application's settings.
CaptureBackend captureBackendAtStartup();

}  // namespace korvane
