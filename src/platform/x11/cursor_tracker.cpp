#include "platform/x11/cursor_tracker.h"

#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <QDebug>
#include <QLoggingCategory>

#include <chrono>

#include "capture/capture_sinks.h"
#include "platform/x11/cursor_images.h"
#include "platform/x11/event_thread.h"
#include "platform/x11/x11_connection.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcCursorTracker, "korvane.x11.cursor")

namespace {
constexpr auto kFlushInterval = std::chrono::seconds(1);
}

X11CursorTracker::X11CursorTracker(std::shared_ptr<TelemetrySink> telemetry, std::string displayName,
                                   const RecordingClock& clock)
    : telemetry_(std::move(telemetry)), displayName_(std::move(displayName)), clock_(clock) {}

X11CursorTracker::~X11CursorTracker() {
  stopTracking();
}

void X11CursorTracker::startPositionTracking() {
  if (thread_.joinable()) return;
  try {
    connection_ = x11::Connection::open(displayName_);
    // Raw motion comes from the devices, whatever window is under the pointer; a pointer
    // placed by a program (a warp: remote desktops, tablets in absolute mode, xdotool) makes
    // no raw motion, only motion events, which reach the root window as the pointer moves.
    if (!x11::selectRawEvents(*connection_, 2,
                              XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION))
      throw x11::X11Error("no XInput2");
    xcb_connection_t* c = connection_->get();
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present &&
        x11::reply(c, xcb_xfixes_query_version(c, 5, 0), xcb_xfixes_query_version_reply)) {
      xfixesFirstEvent_ = xfixes->first_event;
      xcb_xfixes_select_cursor_input(c, connection_->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
      connection_->flush();
    }
    wake_ = std::make_unique<x11::WakeSignal>();
  } catch (const std::exception& e) {
    connection_.reset();
    qCInfo(lcCursorTracker).noquote()
        << "Failed to create CGEvent tap for cursor tracking. Accessibility permission may not be granted.";
    qCWarning(lcCursorTracker).noquote() << "CursorTracker:" << e.what();
    return;
  }
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void X11CursorTracker::captureCursorImages() {
  for (const x11::StandardCursor& cursor : x11::standardCursors()) {
    std::optional<x11::CursorImage> image;
    for (const std::string_view name : cursor.themeNames) {
      if ((image = x11::loadThemeCursor(name))) break;
    }
    if (!image && cursor.id == "arrow") image = x11::drawnArrow();
    if (image) saveCursor(std::string(cursor.id), *image, true);  // a cursor the theme lacks is skipped
  }
  watchingCursors_ = true;
  if (wake_) wake_->notify();  // the thread now saves the cursor on screen
}

void X11CursorTracker::startBufferFlushTimer() {
  flushTimerStarted_ = true;
}

void X11CursorTracker::stopTracking() {
  if (thread_.joinable()) {
    stopping_ = true;
    wake_->notify();
    thread_.join();
  }
  connection_.reset();
  // The last samples reach the sink before this returns.
  flush();
}

void X11CursorTracker::flush() {
  std::vector<MouseMoveEvent> batch;
  {
    std::lock_guard lock(bufferMutex_);
    if (positionBuffer_.empty()) return;
    batch.swap(positionBuffer_);
    positionBuffer_.reserve(batch.capacity());
  }
  telemetry_->appendMouseMoves(batch);
}

void X11CursorTracker::saveCursor(const std::string& id, const x11::CursorImage& image, bool standard) {
  {
    std::lock_guard lock(cursorMutex_);
    if (!savedCursorIds_.insert(id).second) return;  // once per cursor
  }
  const std::vector<std::uint8_t> png = x11::encodePng(image);
  if (png.empty()) return;
  CursorInfo info;
  info.id = id;
  info.hotSpot = CursorHotSpot{static_cast<double>(image.hotX), static_cast<double>(image.hotY)};
  info.standardSize = CursorStandardSize{static_cast<double>(image.width), static_cast<double>(image.height)};
  info.systemCursor = standard;
  telemetry_->writeCursorImage(id, png, info);
}

void X11CursorTracker::handleCursorChange() {
  xcb_connection_t* c = connection_->get();
  const auto cursor =
      x11::reply(c, xcb_xfixes_get_cursor_image_and_name(c), xcb_xfixes_get_cursor_image_and_name_reply);
  ++cursorChanges_;
  if (!cursor) return;
  if (cursorSerials_.contains(cursor->cursor_serial)) return;
  x11::CursorImage image;
  image.width = cursor->width;
  image.height = cursor->height;
  image.hotX = cursor->xhot;
  image.hotY = cursor->yhot;
  const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_and_name_cursor_image(cursor.get());
  const int count = xcb_xfixes_get_cursor_image_and_name_cursor_image_length(cursor.get());
  image.argb.assign(pixels, pixels + std::max(0, count));
  const std::string name(
      xcb_xfixes_get_cursor_image_and_name_name(cursor.get()),
      static_cast<std::size_t>(xcb_xfixes_get_cursor_image_and_name_name_length(cursor.get())));
  const std::string id = x11::cursorIdentifier(name, image);
  cursorSerials_.emplace(cursor->cursor_serial, id);
  // A named cursor comes from the cursor theme; one without a name is an application's own.
  saveCursor(id, image, !name.empty());
}

void X11CursorTracker::run() {
  using Clock = std::chrono::steady_clock;
  xcb_connection_t* c = connection_->get();
  const std::uint8_t xinput = x11::xinputOpcode(*connection_);
  auto nextFlush = Clock::now() + kFlushInterval;
  bool cursorPending = xfixesFirstEvent_ != 0;  // the cursor on screen when tracking starts

  // Sorts one event: true for motion; a cursor change is noted.
  const auto isMotion = [&](xcb_generic_event_t* raw) {
    x11::Reply<xcb_generic_event_t> event(raw);
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_GE_GENERIC) {
      const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(raw);
      return generic->extension == xinput &&
             (generic->event_type == XCB_INPUT_RAW_MOTION || generic->event_type == XCB_INPUT_MOTION);
    }
    if (xfixesFirstEvent_ != 0 && type == xfixesFirstEvent_ + XCB_XFIXES_CURSOR_NOTIFY) cursorPending = true;
    return false;
  };

  while (!stopping_) {
    bool moved = false;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) moved = isMotion(raw) || moved;
    if (moved) {
      const double processTimeMs = clock_.uptimeSeconds() * 1000.0;
      const double unixTimeMs = clock_.unixSeconds() * 1000.0;
      const auto pointer = x11::reply(c, xcb_query_pointer(c, connection_->root()), xcb_query_pointer_reply);
      if (pointer && !isPaused_) {
        std::lock_guard lock(bufferMutex_);
        positionBuffer_.push_back(MouseMoveEvent{processTimeMs, unixTimeMs,
                                                 static_cast<double>(pointer->root_x),
                                                 static_cast<double>(pointer->root_y)});
      }
      // Motion queued before the answer is in the position read (one move makes raw motion
      // and motion both): only later motion makes another sample.
      while (xcb_generic_event_t* raw = xcb_poll_for_queued_event(c)) isMotion(raw);
      ++motionBursts_;
      continue;
    }
    if (cursorPending && watchingCursors_) {
      cursorPending = false;
      handleCursorChange();
      continue;
    }
    if (connection_->broken()) {
      qCWarning(lcCursorTracker).noquote() << "CursorTracker: the connection to the X display was lost";
      return;
    }

    if (flushTimerStarted_ && Clock::now() >= nextFlush) {
      flush();
      nextFlush = Clock::now() + kFlushInterval;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextFlush - Clock::now()).count();
    x11::waitReadable({connection_->fileDescriptor(), wake_->fileDescriptor()},
                      flushTimerStarted_ ? static_cast<int>(std::max<std::int64_t>(wait, 0)) + 1 : -1);
    wake_->drain();
  }
}

}  // namespace korvane
