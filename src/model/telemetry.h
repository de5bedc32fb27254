#pragma once

// Input telemetry of a screen recording: pointer moves, mouse button presses and releases,
// and keystrokes, each file in recording/ a JSON array of events in the order they
// happened. Times are milliseconds: `processTimeMs` on the uptime clock of the recording's
// metadata, `unixTimeMs` since 1970. Positions are global screen points, origin top-left.
//
// Files can hold hours of events, so they are read without building a document (straight
// from the mapped file into the records) and written piece by piece into the temporary
// file that replaces the old one. Output is compact with sorted keys; numbers use the
// shortest form that reads back to the same double, whole values without a fraction part.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enum_names.h"
#include "model/json_io.h"

namespace korvane {

// The words of `activeModifiers`, in the order they are listed.
inline constexpr std::string_view kModifierCommand = "command";
inline constexpr std::string_view kModifierShift = "shift";
inline constexpr std::string_view kModifierOption = "option";
inline constexpr std::string_view kModifierControl = "control";

struct MouseMoveEvent {
  static constexpr std::string_view fileName = "mousemoves-0.json";

  double processTimeMs = 0;
  double unixTimeMs = 0;
  double x = 0;
  double y = 0;

  json::Json toJson() const;
  friend bool operator==(const MouseMoveEvent&, const MouseMoveEvent&) = default;
};

struct MouseClickEvent {
  static constexpr std::string_view fileName = "mouseclicks-0.json";
  enum class ClickType { mouseDown, mouseUp };

  std::vector<std::string> activeModifiers;
  std::string button;    // "left" or "right"
  std::string cursorId;  // "arrow" in everything this system writes
  double processTimeMs = 0;
  ClickType type = ClickType::mouseDown;
  double unixTimeMs = 0;
  double x = 0;
  double y = 0;

  json::Json toJson() const;
  friend bool operator==(const MouseClickEvent&, const MouseClickEvent&) = default;
};

struct KeystrokeEvent {
  static constexpr std::string_view fileName = "keystrokes-0.json";
  enum class KeyEventType { keyDown, keyUp };

  std::vector<std::string> activeModifiers;
  std::string character;  // empty when the key event carries no text
  bool isARepeat = false;
  double processTimeMs = 0;
  KeyEventType type = KeyEventType::keyDown;
  double unixTimeMs = 0;

  json::Json toJson() const;
  friend bool operator==(const KeystrokeEvent&, const KeystrokeEvent&) = default;
};

inline constexpr auto kClickTypeNames = enumNames<MouseClickEvent::ClickType>({
    {MouseClickEvent::ClickType::mouseDown, "mouseDown"},
    {MouseClickEvent::ClickType::mouseUp, "mouseUp"},
});
inline constexpr auto kKeyEventTypeNames = enumNames<KeystrokeEvent::KeyEventType>({
    {KeystrokeEvent::KeyEventType::keyDown, "keyDown"},
    {KeystrokeEvent::KeyEventType::keyUp, "keyUp"},
});

inline std::string_view rawValue(MouseClickEvent::ClickType type) {
  return kClickTypeNames.rawValue(type);
}
inline std::optional<MouseClickEvent::ClickType> parseClickType(std::string_view raw) {
  return kClickTypeNames.fromRawValue(raw);
}
inline std::string_view rawValue(KeystrokeEvent::KeyEventType type) {
  return kKeyEventTypeNames.rawValue(type);
}
inline std::optional<KeystrokeEvent::KeyEventType> parseKeyEventType(std::string_view raw) {
  return kKeyEventTypeNames.fromRawValue(raw);
}

// Event is MouseMoveEvent, MouseClickEvent or KeystrokeEvent.
//
// Decoding is all or nothing: one bad element fails the whole file with a json::DecodeError
// naming its path ("[12].type"). Encoding throws json::EncodeError for a non-finite number
// or text that is not UTF-8, naming the path; a failed write leaves the old file as it was.
template <class Event>
std::vector<Event> decodeTelemetry(std::string_view text);
template <class Event>
std::string encodeTelemetry(const std::vector<Event>& events);

// A missing file reads as no events.
template <class Event>
std::vector<Event> readTelemetryFile(const std::filesystem::path& file);
template <class Event>
void writeTelemetryFile(const std::filesystem::path& file, const std::vector<Event>& events);

#define KORVANE_TELEMETRY_DECLARE(Event)                                                     \
  extern template std::vector<Event> decodeTelemetry<Event>(std::string_view);               \
  extern template std::string encodeTelemetry<Event>(const std::vector<Event>&);             \
  extern template std::vector<Event> readTelemetryFile<Event>(const std::filesystem::path&); \
  extern template void writeTelemetryFile<Event>(const std::filesystem::path&, const std::vector<Event>&);
KORVANE_TELEMETRY_DECLARE(MouseMoveEvent)
KORVANE_TELEMETRY_DECLARE(MouseClickEvent)
KORVANE_TELEMETRY_DECLARE(KeystrokeEvent)
#undef KORVANE_TELEMETRY_DECLARE

}  // namespace korvane
