#include "platform/x11/keyboard_state.h"

// xcb/xkb.h names a member "explicit", a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

std::string truncateToUtf16Units(const std::string& text, int units) {
  std::size_t i = 0;
  int used = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 1;
    const int needed = length == 4 ? 2 : 1;  // characters beyond the BMP take a surrogate pair
    if (used + needed > units || i + length > text.size()) break;
    used += needed;
    i += length;
  }
  return text.substr(0, i);
}

KeyboardState::KeyboardState(Connection& connection) : connection_(connection) {
  xcb_connection_t* c = connection_.get();
  std::uint8_t firstError = 0;
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent_,
                                   &firstError))
    throw X11Error("the X server has no XKB");
  deviceID_ = xkb_x11_get_core_keyboard_device_id(c);
  if (deviceID_ < 0) throw X11Error("the X server has no core keyboard");
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context_) throw X11Error("cannot make an xkbcommon context");

  const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                               XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  const std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                 XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                 XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                 XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  const std::uint16_t stateParts = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                                   XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                                   XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = stateParts;
  details.stateDetails = stateParts;
  if (!succeeded(c, xcb_xkb_select_events_aux_checked(c, static_cast<xcb_xkb_device_spec_t>(deviceID_),
                                                      events, 0, 0, mapParts, mapParts, &details))) {
    xkb_context_unref(context_);
    throw X11Error("cannot follow the keyboard's state");
  }
  reload();
  if (!state_) {
    xkb_context_unref(context_);
    throw X11Error("cannot read the keyboard map");
  }
}

KeyboardState::~KeyboardState() {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

void KeyboardState::reload() {
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(context_, connection_.get(), deviceID_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return;  // keep the previous one
  xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_.get(), deviceID_);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (state_) {
    // The server's state now may be ahead of the events still to handle (XTEST and other
    // devices switch the keymap in the middle of typing): carry the state over instead, and
    // let the state events that follow move it on.
    xkb_state_update_mask(state, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_DEPRESSED),
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LATCHED),
                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_LOCKED));
  }
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
}

bool KeyboardState::handleEvent(const xcb_generic_event_t* event) {
  if ((event->response_type & 0x7F) != firstEvent_) return false;
  // Every XKB event carries its own kind in the second byte.
  switch (event->pad0) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
      if (notify->deviceID == deviceID_ && (notify->changed & XCB_XKB_NKN_DETAIL_KEYCODES)) reload();
      break;
    }
    case XCB_XKB_MAP_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(event);
      if (notify->deviceID == deviceID_) reload();
      break;
    }
    case XCB_XKB_STATE_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
      if (notify->deviceID == deviceID_)
        xkb_state_update_mask(state_, notify->baseMods, notify->latchedMods, notify->lockedMods,
                              static_cast<xkb_layout_index_t>(notify->baseGroup),
                              static_cast<xkb_layout_index_t>(notify->latchedGroup), notify->lockedGroup);
      break;
    }
    default:
      break;
  }
  return true;
}

std::string KeyboardState::text(xcb_keycode_t key) const {
  char buffer[64];
  const int length = xkb_state_key_get_utf8(state_, key, buffer, sizeof buffer);
  if (length <= 0) return {};
  return truncateToUtf16Units(
      std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1)), 4);
}

bool KeyboardState::isModifierKey(xcb_keycode_t key) const {
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, key);
  return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
         (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Last_Group_Lock) || sym == XKB_KEY_Mode_switch ||
         sym == XKB_KEY_Num_Lock;
}

bool KeyboardState::keyRepeats(xcb_keycode_t key) {
  xcb_connection_t* c = connection_.get();
  const auto controls = reply(c, xcb_xkb_get_controls(c, static_cast<xcb_xkb_device_spec_t>(deviceID_)),
                              xcb_xkb_get_controls_reply);
  if (!controls) return false;
  repeatDelayMs_ = controls->repeatDelay;
  repeatIntervalMs_ = std::max<int>(1, controls->repeatInterval);
  const bool enabled = (controls->enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS) != 0;
  const bool keyEnabled = (controls->perKeyRepeat[key / 8] & (1u << (key % 8))) != 0;
  return enabled && keyEnabled && xkb_keymap_key_repeats(keymap_, key) == 1;
}

std::vector<std::string> KeyboardState::modifierNames(std::uint8_t mask) const {
  std::vector<std::string> names;
  auto held = [&](const char* name) {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
    return index < 8 && (mask & (1u << index)) != 0;
  };
  if (held(XKB_MOD_NAME_LOGO)) names.emplace_back("command");
  if (held(XKB_MOD_NAME_SHIFT)) names.emplace_back("shift");
  if (held(XKB_MOD_NAME_ALT)) names.emplace_back("option");
  if (held(XKB_MOD_NAME_CTRL)) names.emplace_back("control");
  return names;
}

ModifierMask::ModifierMask(Connection& connection) {
  xcb_connection_t* c = connection.get();
  std::uint8_t firstError = 0;
  if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent_,
                                   &firstError))
    throw X11Error("the X server has no XKB");
  deviceID_ = xkb_x11_get_core_keyboard_device_id(c);
  if (deviceID_ < 0) throw X11Error("the X server has no core keyboard");
  xcb_xkb_select_events_details_t details{};
  details.affectState = XCB_XKB_STATE_PART_MODIFIER_STATE;
  details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE;
  const auto device = static_cast<xcb_xkb_device_spec_t>(deviceID_);
  if (!succeeded(c, xcb_xkb_select_events_aux_checked(c, device, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0,
                                                      &details)))
    throw X11Error("cannot follow the keyboard's modifiers");
  if (const auto state = reply(c, xcb_xkb_get_state(c, device), xcb_xkb_get_state_reply)) mask_ = state->mods;
}

bool ModifierMask::handleEvent(const xcb_generic_event_t* event) {
  if ((event->response_type & 0x7F) != firstEvent_) return false;
  if (event->pad0 == XCB_XKB_STATE_NOTIFY) {
    const auto* notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
    if (notify->deviceID == deviceID_) mask_ = notify->mods;
  }
  return true;
}

std::vector<std::string> KeyboardState::activeModifiers() const {
  std::vector<std::string> names;
  auto held = [this](const char* name) {
    return xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  if (held(XKB_MOD_NAME_LOGO)) names.emplace_back("command");
  if (held(XKB_MOD_NAME_SHIFT)) names.emplace_back("shift");
  if (held(XKB_MOD_NAME_ALT)) names.emplace_back("option");
  if (held(XKB_MOD_NAME_CTRL)) names.emplace_back("control");
  return names;
}

}  // namespace korvane::x11
