#include "capture/capture_backend.h"

#include <QSettings>

#include <cstdlib>
#include <string>

namespace korvane {

CaptureBackend chooseCaptureBackend(std::string_view sessionType, std::string_view waylandDisplay,
                                    std::string_view stored) {
  if (stored == "x11") return CaptureBackend::x11;
  if (stored == "wayland") return CaptureBackend::wayland;
  if (sessionType == "wayland") return CaptureBackend::wayland;
  if (sessionType.empty() && !waylandDisplay.empty()) return CaptureBackend::wayland;
  return CaptureBackend::x11;
}

CaptureBackend captureBackendAtStartup() {
  const auto env = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  const std::string stored = QSettings().value(kCaptureBackendKey).toString().toStdString();
  return chooseCaptureBackend(env("XDG_SESSION_TYPE"), env("WAYLAND_DISPLAY"), stored);
}

}  // namespace korvane
