#include "platform/x11/input_tracker.h"

#include <xcb/xinput.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

#include "capture/capture_sinks.h"
#include "platform/x11/event_thread.h"
#include "platform/x11/keyboard_state.h"
#include "platform/x11/window_list.h"
#include "platform/x11/x11_connection.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcInputTracker, "korvane.x11.input")

namespace {

// An event read from one of the two connections, ordered by the server's time.
struct Received {
  x11::Reply<xcb_generic_event_t> event;
  std::uint32_t serverTime = 0;
  bool fromKeyboard = false;
};

std::uint32_t serverTimeOf(const xcb_generic_event_t* event, std::uint8_t xinput,
                           std::uint8_t xkbFirstEvent) {
  const std::uint8_t type = event->response_type & 0x7F;
  if (type == XCB_GE_GENERIC && reinterpret_cast<const xcb_ge_generic_event_t*>(event)->extension == xinput)
    return reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event)->time;
  if (xkbFirstEvent != 0 && type == xkbFirstEvent) {
    // Every XKB event has its time in the second word.
    std::uint32_t time = 0;
    std::memcpy(&time, reinterpret_cast<const std::uint8_t*>(event) + 4, sizeof time);
    return time;
  }
  return 0;  // without a time: keeps its place among its connection's events
}

}  // namespace

X11InputEventTracker::X11InputEventTracker(std::shared_ptr<TelemetrySink> telemetry, std::string displayName,
                                           const RecordingClock& clock)
    : telemetry_(std::move(telemetry)), displayName_(std::move(displayName)), clock_(clock) {}

X11InputEventTracker::~X11InputEventTracker() {
  stopTracking();
}

void X11InputEventTracker::leaveOutClicksOn(std::vector<std::uint32_t> windowIDs) {
  std::lock_guard lock(ownWindowsMutex_);
  ownWindows_ = std::move(windowIDs);
}

bool X11InputEventTracker::isOwnWindow(std::uint32_t topLevel) {
  if (topLevel == XCB_WINDOW_NONE) return false;
  std::vector<std::uint32_t> own;
  {
    std::lock_guard lock(ownWindowsMutex_);
    own = ownWindows_;
  }
  return std::any_of(own.begin(), own.end(),
                     [&](std::uint32_t window) { return x11::topLevelOf(*pointer_, window) == topLevel; });
}

void X11InputEventTracker::startTracking() {
  if (thread_.joinable()) return;
  try {
    pointer_ = x11::Connection::open(displayName_);
    keyboard_ = x11::Connection::open(displayName_);
    if (!x11::selectRawEvents(
            *pointer_, 2,
            XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE) ||
        !x11::selectRawEvents(
            *keyboard_, 0, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE))
      throw x11::X11Error("no XInput2");
    keyboardState_ = std::make_unique<x11::KeyboardState>(*keyboard_);
    pointerModifiers_ = std::make_unique<x11::ModifierMask>(*pointer_);
    readButtonMapping();
    wake_ = std::make_unique<x11::WakeSignal>();
  } catch (const std::exception& e) {
    pointerModifiers_.reset();
    keyboardState_.reset();
    pointer_.reset();
    keyboard_.reset();
    qCInfo(lcInputTracker).noquote()
        << "Failed to create CGEvent tap for input tracking. Accessibility permission may not be granted.";
    qCWarning(lcInputTracker).noquote() << "InputEventTracker:" << e.what();
    return;
  }
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void X11InputEventTracker::stopTracking() {
  if (thread_.joinable()) {
    stopping_ = true;
    wake_->notify();
    thread_.join();
  }
  pointerModifiers_.reset();
  keyboardState_.reset();
  pointer_.reset();
  keyboard_.reset();
}

void X11InputEventTracker::readButtonMapping() {
  xcb_connection_t* c = pointer_->get();
  const auto mapping = x11::reply(c, xcb_get_pointer_mapping(c), xcb_get_pointer_mapping_reply);
  buttonMap_.clear();
  if (!mapping) return;
  const std::uint8_t* map = xcb_get_pointer_mapping_map(mapping.get());
  buttonMap_.assign(map, map + xcb_get_pointer_mapping_map_length(mapping.get()));
}

void X11InputEventTracker::run() {
  const std::uint8_t pointerXinput = x11::xinputOpcode(*pointer_);
  const std::uint8_t keyboardXinput = x11::xinputOpcode(*keyboard_);
  std::vector<Received> received;

  while (!stopping_) {
    // Everything both connections have, merged in the order the server made it.
    // The pointer's connection is read first: the key and modifier events the server made
    // before a click are then surely in when the keyboard's connection is read.
    received.clear();
    std::vector<Received> buttons;
    while (xcb_generic_event_t* event = xcb_poll_for_event(pointer_->get()))
      buttons.push_back(
          Received{x11::Reply<xcb_generic_event_t>(event), serverTimeOf(event, pointerXinput, 0), false});
    while (xcb_generic_event_t* event = xcb_poll_for_event(keyboard_->get()))
      received.push_back(Received{x11::Reply<xcb_generic_event_t>(event),
                                  serverTimeOf(event, keyboardXinput, keyboardState_->firstEvent()), true});
    // At equal times the keyboard's events go first. (A click takes its modifiers from the
    // pointer's connection, which has them in order with the buttons.)
    for (Received& button : buttons) received.push_back(std::move(button));
    if (!received.empty()) {
      // Events without a time stay behind the timed ones before them on their connection.
      std::uint32_t lastKeyboard = 0;
      std::uint32_t lastPointer = 0;
      for (Received& r : received) {
        std::uint32_t& last = r.fromKeyboard ? lastKeyboard : lastPointer;
        if (r.serverTime == 0) r.serverTime = last;
        last = r.serverTime;
      }
      std::stable_sort(received.begin(), received.end(), [](const Received& a, const Received& b) {
        return static_cast<std::int32_t>(a.serverTime - b.serverTime) < 0;  // server time wraps after 49 days
      });
      for (const Received& r : received) {
        const xcb_generic_event_t* event = r.event.get();
        const std::uint8_t type = event->response_type & 0x7F;
        if (r.fromKeyboard) {
          if (keyboardState_->handleEvent(event)) continue;
          if (type == XCB_GE_GENERIC) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            if (raw->extension == keyboardXinput)
              handleKey(static_cast<std::uint8_t>(raw->event_type), raw->detail, r.serverTime);
          }
        } else if (pointerModifiers_->handleEvent(event)) {
          continue;
        } else if (type == XCB_GE_GENERIC) {
          const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
          if (raw->extension == pointerXinput)
            handleButton(static_cast<std::uint8_t>(raw->event_type), raw->detail, r.serverTime);
        } else if (type == XCB_MAPPING_NOTIFY) {
          const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
          if (mapping->request == XCB_MAPPING_POINTER) readButtonMapping();
        }
      }
      continue;  // the handlers' round trips may have queued more
    }
    if (pointer_->broken() || keyboard_->broken()) {
      qCWarning(lcInputTracker).noquote() << "InputEventTracker: the connection to the X display was lost";
      return;
    }
    int timeoutMs = -1;
    if (repeatingKey_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextRepeat_) {
        repeatHeldKey();
        continue;
      }
      timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nextRepeat_ - now).count());
    }
    x11::waitReadable({pointer_->fileDescriptor(), keyboard_->fileDescriptor(), wake_->fileDescriptor()},
                      timeoutMs);
    wake_->drain();
  }
}

namespace {

// Counts an event as handled once its handler has returned, record written or not, so that
// whoever waits on the count sees the record too.
class CountWhenDone {
 public:
  explicit CountWhenDone(std::atomic<std::uint64_t>& count) : count_(count) {}
  ~CountWhenDone() { ++count_; }
  CountWhenDone(const CountWhenDone&) = delete;
  CountWhenDone& operator=(const CountWhenDone&) = delete;

 private:
  std::atomic<std::uint64_t>& count_;
};

}  // namespace

X11InputEventTracker::Stamp X11InputEventTracker::stampOf(std::uint32_t serverTime) {
  const double now = clock_.uptimeSeconds() * 1000.0;
  const double unixNow = clock_.unixSeconds() * 1000.0;
  if (serverTime == 0) return {now, unixNow};
  const double at = std::min(now, serverTimes_.uptimeMsOf(serverTime, now));
  return {at, unixNow - (now - at)};
}

void X11InputEventTracker::handleButton(std::uint8_t eventType, std::uint32_t detail,
                                        std::uint32_t serverTime) {
  const CountWhenDone counted(eventsHandled_);
  const Stamp stamp = stampOf(serverTime);
  if (isPaused_) return;
  const double processTimeMs = stamp.uptimeMs;
  const double unixTimeMs = stamp.unixMs;
  // Raw events name the physical button; the pointer mapping (left-handed setups) says which it is.
  const std::uint32_t button = detail >= 1 && detail <= buttonMap_.size() ? buttonMap_[detail - 1] : detail;
  if (button != 1 && button != 3) return;
  xcb_connection_t* c = pointer_->get();
  const auto pointer = x11::reply(c, xcb_query_pointer(c, pointer_->root()), xcb_query_pointer_reply);
  if (!pointer) return;
  const bool press = eventType == XCB_INPUT_RAW_BUTTON_PRESS;
  const bool leftOut = isOwnWindow(pointer->child) || (!press && buttonsLeftOut_.contains(button));
  if (press && leftOut)
    buttonsLeftOut_.insert(button);
  else
    buttonsLeftOut_.erase(button);
  if (leftOut) return;
  MouseClickEvent click;
  click.activeModifiers = keyboardState_->modifierNames(pointerModifiers_->mask());
  click.button = button == 1 ? "left" : "right";
  click.cursorId = "arrow";
  click.processTimeMs = processTimeMs;
  click.type = press ? MouseClickEvent::ClickType::mouseDown : MouseClickEvent::ClickType::mouseUp;
  click.unixTimeMs = unixTimeMs;
  click.x = pointer->root_x;
  click.y = pointer->root_y;
  telemetry_->appendMouseClick(click);
}

bool X11InputEventTracker::keyIsDown(std::uint32_t key) {
  xcb_connection_t* c = keyboard_->get();
  const auto keymap = x11::reply(c, xcb_query_keymap(c), xcb_query_keymap_reply);
  return keymap && key < 256 && (keymap->keys[key / 8] & (1u << (key % 8)));
}

void X11InputEventTracker::repeatHeldKey() {
  const std::uint32_t key = *repeatingKey_;
  // A release this connection did not get (another client grabbed the keyboard meanwhile)
  // ends the repeating too.
  if (!keyIsDown(key)) {
    repeatingKey_.reset();
    return;
  }
  nextRepeat_ += std::chrono::milliseconds(keyboardState_->repeatIntervalMs());
  const auto now = std::chrono::steady_clock::now();
  if (nextRepeat_ < now) nextRepeat_ = now + std::chrono::milliseconds(keyboardState_->repeatIntervalMs());
  if (isPaused_) return;
  KeystrokeEvent keystroke;
  keystroke.activeModifiers = keyboardState_->activeModifiers();
  keystroke.character = keyboardState_->text(static_cast<xcb_keycode_t>(key));
  keystroke.isARepeat = true;
  keystroke.processTimeMs = clock_.uptimeSeconds() * 1000.0;
  keystroke.type = KeystrokeEvent::KeyEventType::keyDown;
  keystroke.unixTimeMs = clock_.unixSeconds() * 1000.0;
  telemetry_->appendKeystroke(keystroke);
}

void X11InputEventTracker::handleKey(std::uint8_t eventType, std::uint32_t detail, std::uint32_t serverTime) {
  const CountWhenDone counted(eventsHandled_);
  const Stamp stamp = stampOf(serverTime);
  const bool press = eventType == XCB_INPUT_RAW_KEY_PRESS;
  if (!press && eventType != XCB_INPUT_RAW_KEY_RELEASE) return;
  const auto key = static_cast<xcb_keycode_t>(detail);

  // A key pressed while it is down is an auto-repeat. Releases lost to another client's grab
  // would leave keys down for good: forget those the server no longer holds.
  bool repeat = false;
  if (press) {
    if (keysDown_.size() > (keysDown_.contains(detail) ? 1u : 0u)) {
      xcb_connection_t* c = keyboard_->get();
      if (const auto keymap = x11::reply(c, xcb_query_keymap(c), xcb_query_keymap_reply)) {
        std::erase_if(keysDown_, [&](std::uint32_t down) {
          return down != detail && down < 256 && !(keymap->keys[down / 8] & (1u << (down % 8)));
        });
      }
    }
    repeat = !keysDown_.insert(detail).second;
    if (repeat) {
      serverSendsRepeats_ = true;  // this server reports its repeats: no need to make them
      repeatingKey_.reset();
    } else if (!serverSendsRepeats_ && !keyboardState_->isModifierKey(key) &&
               keyboardState_->keyRepeats(key)) {
      // The last key pressed is the one that repeats.
      repeatingKey_ = detail;
      nextRepeat_ =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(keyboardState_->repeatDelayMs());
    }
  } else {
    keysDown_.erase(detail);
    if (repeatingKey_ == detail) repeatingKey_.reset();
  }

  if (isPaused_) return;
  if (keyboardState_->isModifierKey(key)) return;
  KeystrokeEvent keystroke;
  keystroke.activeModifiers = keyboardState_->activeModifiers();
  keystroke.character = keyboardState_->text(key);
  keystroke.isARepeat = press && repeat;
  keystroke.processTimeMs = stamp.uptimeMs;
  keystroke.type = press ? KeystrokeEvent::KeyEventType::keyDown : KeystrokeEvent::KeyEventType::keyUp;
  keystroke.unixTimeMs = stamp.unixMs;
  telemetry_->appendKeystroke(keystroke);
}

}  // namespace korvane
