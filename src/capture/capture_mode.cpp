#include "capture/capture_mode.h"

namespace korvane {

std::string_view rawValue(CaptureMode mode) {
  switch (mode) {
    case CaptureMode::display:
      return "Display";
    case CaptureMode::window:
      return "Window";
    case CaptureMode::area:
      return "Area";
    case CaptureMode::iosDevice:
      return "iOS";
    case CaptureMode::livekitRoom:
      return "LiveKit";
  }
  return "Display";
}

std::optional<CaptureMode> captureModeFromRawValue(std::string_view raw) {
  for (CaptureMode mode : kAllCaptureModes)
    if (rawValue(mode) == raw) return mode;
  return std::nullopt;
}

}  // namespace korvane
