#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_platform.h"
#include "capture/recording_clock.h"
#include "platform/x11/server_time.h"

namespace korvane {

namespace x11 {
class Connection;
class KeyboardState;
class ModifierMask;
class WakeSignal;
}  // namespace x11

// The clicks and keystrokes of a recording.
//
// A thread of its own listens to XInput2 raw events on the root window, which report every
// button and key anywhere on the screen. Left and right presses and releases become clicks
// at the pointer's position; key presses and releases become keystrokes with the text the
// keyboard map gives them (xkbcommon) and the held modifiers. Other buttons (middle, wheel)
// and keys that only change modifiers record nothing. Each record goes to the telemetry
// sink as it comes, in the order of the server's events. A click carries the modifiers held
// when the server handled its button: the buttons' connection follows the keyboard's
// modifier state too (XKB state events), in order with the buttons, since a key released in
// the same millisecond as a button cannot be told apart in time from it on another connection.
// Clicks on the application's own windows (the panel's Stop) are left out, as the pictures of
// those windows are: a press over one of them, and the release of that button.
//
// Secure input: keys come through a connection that announces XInput 2.0, to which the X
// server sends no raw key events while another client holds a keyboard grab, as password
// prompts do (pinentry, polkit, screen lockers); nothing is recorded then, not even the
// releases. Buttons come through a second connection announcing 2.2, which gets them also
// while menus or drags grab the pointer. A global shortcut's passive grab starts with its
// key press, so that press is recorded and its release is not.
//
// Auto-repeat: X repeats a held key inside the server, which sends no raw events for the
// repeats. The tracker repeats the key itself as the keyboard controls say (delay, interval,
// which keys repeat), while the server still holds it down, recording each repeat as a
// press with isARepeat set. When the server does send a second press of a held key, that
// press is the repeat and the tracker's own repeating stops for good.
class X11InputEventTracker : public InputEventTracker {
 public:
  explicit X11InputEventTracker(std::shared_ptr<TelemetrySink> telemetry, std::string displayName = {},
                                const RecordingClock& clock = RecordingClock::system());
  ~X11InputEventTracker() override;

  void leaveOutClicksOn(std::vector<std::uint32_t> windowIDs) override;
  void startTracking() override;
  void stopTracking() override;
  void setPaused(bool paused) override { isPaused_ = paused; }

  bool isTracking() const { return thread_.joinable(); }
  // Raw button and key events fully handled so far (their records written), paused and ignored
  // ones included; tests wait on it.
  std::uint64_t eventsHandled() const { return eventsHandled_; }

 private:
  struct Pending;

  void run();
  // When an event was made, on the uptime and wall clocks: its server time placed on the
  // uptime clock, so that an event read late keeps its place (0: no server time, now).
  struct Stamp {
    double uptimeMs;
    double unixMs;
  };
  Stamp stampOf(std::uint32_t serverTime);
  void handleButton(std::uint8_t eventType, std::uint32_t detail, std::uint32_t serverTime);
  void handleKey(std::uint8_t eventType, std::uint32_t detail, std::uint32_t serverTime);
  void readButtonMapping();
  // Whether `topLevel` (a child of the root) holds one of our own windows.
  bool isOwnWindow(std::uint32_t topLevel);
  void repeatHeldKey();
  bool keyIsDown(std::uint32_t key);

  std::shared_ptr<TelemetrySink> telemetry_;
  std::string displayName_;
  const RecordingClock& clock_;
  x11::ServerTimeMapping serverTimes_;

  std::unique_ptr<x11::Connection> pointer_;   // XInput 2.2: buttons
  std::unique_ptr<x11::Connection> keyboard_;  // XInput 2.0: keys, and the keyboard state
  std::unique_ptr<x11::KeyboardState> keyboardState_;
  std::unique_ptr<x11::ModifierMask> pointerModifiers_;  // the modifiers, in order with the buttons
  std::unique_ptr<x11::WakeSignal> wake_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> isPaused_{false};
  std::atomic<std::uint64_t> eventsHandled_{0};
  std::vector<std::uint8_t> buttonMap_;  // physical button - 1 → logical button
  std::mutex ownWindowsMutex_;
  std::vector<std::uint32_t> ownWindows_;
  std::set<std::uint32_t> buttonsLeftOut_;  // pressed on our own windows: their releases go too
  std::set<std::uint32_t> keysDown_;        // for telling auto-repeat apart
  std::optional<std::uint32_t> repeatingKey_;
  std::chrono::steady_clock::time_point nextRepeat_;
  bool serverSendsRepeats_ = false;
};

}  // namespace korvane
