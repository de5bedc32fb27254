#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "model/enum_names.h"

namespace korvane {

// The kind of source a recording takes its picture from.
enum class CaptureMode {
  display,      // "Display": a whole display
  window,       // "Window": one window
  area,         // "Area": a rectangle of one display
  iosDevice,    // "iOS": an attached iPhone or iPad
  livekitRoom,  // "LiveKit": the remote participants of a room; recorded by the room recording
};

// The mode's stored text, also its identifier and its button label, in
// declaration order, as the recording panel lists its mode buttons.
inline constexpr auto kCaptureModeNames = enumNames<CaptureMode>({
    {CaptureMode::display, "Display"},
    {CaptureMode::window, "Window"},
    {CaptureMode::area, "Area"},
    {CaptureMode::iosDevice, "iOS"},
    {CaptureMode::livekitRoom, "LiveKit"},
});

// Every mode in declaration order.
inline constexpr auto kAllCaptureModes = kCaptureModeNames.values();

inline std::string_view rawValue(CaptureMode mode) {
  return kCaptureModeNames.rawValue(mode);
}
inline std::string_view captureModeId(CaptureMode mode) {
  return rawValue(mode);
}

// The mode with exactly this raw value (case-sensitive); nothing for any other text.
inline std::optional<CaptureMode> captureModeFromRawValue(std::string_view raw) {
  return kCaptureModeNames.fromRawValue(raw);
}

}  // namespace korvane
