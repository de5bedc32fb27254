#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvane {

// The kind of source a recording takes its picture from.
enum class CaptureMode {
  display,      // "Display": a whole display
  window,       // "Window": one window
  area,         // "Area": a rectangle of one display
  iosDevice,    // "iOS": an attached iPhone or iPad
  livekitRoom,  // "LiveKit": the remote participants of a room; recorded by the room recording
};

// Every mode in declaration order, as the recording panel lists its mode buttons.
inline constexpr std::array<CaptureMode, 5> kAllCaptureModes = {CaptureMode::display, CaptureMode::window,
                                                                CaptureMode::area, CaptureMode::iosDevice,
                                                                CaptureMode::livekitRoom};

// The mode's stored text, also its identifier and its button label.
std::string_view rawValue(CaptureMode mode);
inline std::string_view captureModeId(CaptureMode mode) {
  return rawValue(mode);
}

// The mode with exactly this raw value (case-sensitive); nothing for any other text.
std::optional<CaptureMode> captureModeFromRawValue(std::string_view raw);

}  // namespace korvane
