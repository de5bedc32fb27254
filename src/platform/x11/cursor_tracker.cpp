#include "platform/x11/cursor_tracker.h"

#include <xcb/record.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "capture/capture_sinks.h"
#include "platform/x11/cursor_images.h"
#include "platform/x11/event_thread.h"
#include "platform/x11/x11_connection.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcCursorTracker, "korvane.x11.cursor")

namespace {
constexpr auto kFlushInterval = std::chrono::seconds(1);
// The kinds of RECORD's replies used here.
constexpr std::uint8_t kFromServer = 0, kStartOfData = 4, kEndOfData = 5;
}  // namespace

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
    // Every move as RECORD tells it; without RECORD, raw motion comes from the devices,
    // whatever window is under the pointer, and a pointer placed by a program (a warp: remote
    // desktops, tablets in absolute mode, xdotool) makes no raw motion, only motion events,
    // which reach the root window as the pointer moves.
    if (!recordMoves()) {
      qCInfo(lcCursorTracker).noquote()
          << "CursorTracker: the X server offers no RECORD: the pointer is read after it moved";
      if (!x11::selectRawEvents(*connection_, 2,
                                XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_MOTION))
        throw x11::X11Error("no XInput2");
    }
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
    recording_.reset();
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
  recording_.reset();
  connection_.reset();
  // The last samples reach the sink before this returns.
  flush();
}

bool X11CursorTracker::recordMoves() {
  xcb_connection_t* c = connection_->get();
  const xcb_query_extension_reply_t* record = xcb_get_extension_data(c, &xcb_record_id);
  if (!record || !record->present) return false;
  std::unique_ptr<x11::Connection> data;
  try {
    data = x11::Connection::open(displayName_);
  } catch (const x11::X11Error&) {
    return false;
  }
  const xcb_record_context_t context = xcb_generate_id(c);
  xcb_record_range_t range{};
  range.device_events.first = XCB_MOTION_NOTIFY;
  range.device_events.last = XCB_MOTION_NOTIFY;
  const xcb_record_client_spec_t everyone = XCB_RECORD_CS_ALL_CLIENTS;
  if (!x11::succeeded(c, xcb_record_create_context_checked(c, context, 0, 1, 1, &everyone, &range)))
    return false;
  // Recording once the first reply is in: every move made after this returns is told.
  const xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(data->get(), context);
  const auto started = x11::reply(data->get(), cookie, xcb_record_enable_context_reply);
  if (!started || started->category != kStartOfData) {
    xcb_record_free_context(c, context);
    connection_->flush();
    return false;
  }
  // Sent at once: the best first estimate of where the server's clock lies.
  if (started->server_time != 0)
    serverTimes_.uptimeMsOf(started->server_time, clock_.uptimeSeconds() * 1000.0);
  recording_ = std::move(data);
  recordContext_ = context;
  recordRequest_ = cookie.sequence;
  return true;
}

bool X11CursorTracker::takeRecorded(const void* reply) {
  const auto* recorded = static_cast<const xcb_record_enable_context_reply_t*>(reply);
  if (recorded->category == kEndOfData) return false;
  if (recorded->category != kFromServer) return true;
  const auto* data = xcb_record_enable_context_data(recorded);
  const int length = xcb_record_enable_context_data_length(recorded);
  const double now = clock_.uptimeSeconds() * 1000.0;
  const double unixNow = clock_.unixSeconds() * 1000.0;
  std::vector<MouseMoveEvent> moves;
  // Device events, 32 bytes each, without headers.
  for (int offset = 0; offset + 32 <= length; offset += 32) {
    xcb_motion_notify_event_t motion;
    std::memcpy(&motion, data + offset, sizeof motion);
    if ((motion.response_type & 0x7F) != XCB_MOTION_NOTIFY) continue;
    const double at = std::min(now, serverTimes_.uptimeMsOf(motion.time, now));
    moves.push_back(MouseMoveEvent{at, unixNow - (now - at), static_cast<double>(motion.root_x),
                                   static_cast<double>(motion.root_y)});
  }
  if (!moves.empty() && !isPaused_) {
    std::lock_guard lock(bufferMutex_);
    positionBuffer_.insert(positionBuffer_.end(), moves.begin(), moves.end());
  }
  return true;
}

bool X11CursorTracker::readRecordedMoves() {
  bool told = false;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(recording_->get(), recordRequest_, &reply, &error)) return told;
    std::free(error);
    if (!reply) return told;
    const x11::Reply<void> owned(reply);
    takeRecorded(reply);
    told = true;
  }
}

void X11CursorTracker::finishRecordedMoves() {
  xcb_connection_t* c = connection_->get();
  xcb_record_disable_context(c, recordContext_);
  connection_->flush();
  // What was told before the end of the data.
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    reply = xcb_wait_for_reply(recording_->get(), recordRequest_, &error);
    std::free(error);
    if (!reply) break;
    const x11::Reply<void> owned(reply);
    if (!takeRecorded(reply)) break;
  }
  xcb_record_free_context(c, recordContext_);
  connection_->flush();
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
    if (recording_ && readRecordedMoves()) {
      ++motionBursts_;
      continue;
    }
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
    if (connection_->broken() || (recording_ && recording_->broken())) {
      qCWarning(lcCursorTracker).noquote() << "CursorTracker: the connection to the X display was lost";
      return;
    }

    if (flushTimerStarted_ && Clock::now() >= nextFlush) {
      flush();
      nextFlush = Clock::now() + kFlushInterval;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextFlush - Clock::now()).count();
    x11::waitReadable({connection_->fileDescriptor(), recording_ ? recording_->fileDescriptor() : -1,
                       wake_->fileDescriptor()},
                      flushTimerStarted_ ? static_cast<int>(std::max<std::int64_t>(wait, 0)) + 1 : -1);
    wake_->drain();
  }
  if (recording_) finishRecordedMoves();
}

}  // namespace korvane
