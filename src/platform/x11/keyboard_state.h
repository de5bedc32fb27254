#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace korvane::x11 {

class Connection;

// The X server's keyboard as xkbcommon sees it: the keymap of the core keyboard and its
// modifier and group state, kept current from the XKB events of the connection.
class KeyboardState {
 public:
  // Throws X11Error when the server has no XKB.
  explicit KeyboardState(Connection& connection);
  ~KeyboardState();
  KeyboardState(const KeyboardState&) = delete;
  KeyboardState& operator=(const KeyboardState&) = delete;

  // The type of the connection's XKB events.
  std::uint8_t firstEvent() const { return firstEvent_; }
  // Takes in an event of the connection; true when it was an XKB event.
  bool handleEvent(const xcb_generic_event_t* event);

  // The text the key gives with the current modifiers ("A" for Shift and a), at most four
  // UTF-16 code units of it; empty for keys without text.
  std::string text(xcb_keycode_t key) const;
  // True for keys that only change the modifiers or the group (Shift, Control, Alt, Super,
  // Caps Lock, AltGr, ...).
  bool isModifierKey(xcb_keycode_t key) const;
  // Whether the server repeats the key while it is held: auto-repeat is on, the key is set
  // to repeat, and its keymap entry repeats (modifiers do not). Reads the keyboard controls
  // as they stand.
  bool keyRepeats(xcb_keycode_t key);
  // The auto-repeat delay and interval in milliseconds, as of the last keyRepeats().
  int repeatDelayMs() const { return repeatDelayMs_; }
  int repeatIntervalMs() const { return repeatIntervalMs_; }
  // The names of the held modifiers, in the order "command" (Super), "shift", "option"
  // (Alt), "control".
  std::vector<std::string> activeModifiers() const;
  // The same for a mask of core modifiers (Shift, Lock, Control, Mod1 to Mod5), as the XKB
  // state events of another connection report them (see ModifierMask).
  std::vector<std::string> modifierNames(std::uint8_t mask) const;

 private:
  void reload();

  Connection& connection_;
  std::uint8_t firstEvent_ = 0;
  std::int32_t deviceID_ = -1;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  int repeatDelayMs_ = 660;
  int repeatIntervalMs_ = 40;
};

// The held modifiers as the XKB state events of one connection tell them, in that connection's
// order: a connection that also gets button events knows the modifiers held at each button,
// even when a key changes them in the same millisecond on another connection.
class ModifierMask {
 public:
  // Throws X11Error when the server has no XKB.
  explicit ModifierMask(Connection& connection);

  // The type of the connection's XKB events.
  std::uint8_t firstEvent() const { return firstEvent_; }
  // Takes in an event of the connection; true when it was an XKB event.
  bool handleEvent(const xcb_generic_event_t* event);
  // The effective core modifiers (Shift 1, Lock 2, Control 4, Mod1 8 ... Mod5 128).
  std::uint8_t mask() const { return mask_; }

 private:
  std::uint8_t firstEvent_ = 0;
  std::int32_t deviceID_ = -1;
  std::uint8_t mask_ = 0;
};

// The first `units` UTF-16 code units of UTF-8 `text`, as UTF-8 (a character that would be
// cut in half is left out).
std::string truncateToUtf16Units(const std::string& text, int units);

}  // namespace korvane::x11
