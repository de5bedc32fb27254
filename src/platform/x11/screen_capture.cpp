#include "platform/x11/screen_capture.h"

#include <xcb/composite.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "capture/recording_clock.h"
#include "capture/recording_error.h"
#include "platform/media/video_frame.h"
#include "platform/pulse/system_audio.h"
#include "platform/x11/shm_grabber.h"
#include "platform/x11/window_excluder.h"
#include "platform/x11/window_list.h"
#include "platform/x11/x11_connection.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcScreenCapture, "korvane.x11.screencapture")

using x11::PixelRect;

CapturePlan planCapture(const ContentFilter& filter, const ShareableDisplay& display, CaptureMode captureMode,
                        const std::optional<RectD>& sourceRect) {
  CapturePlan plan;
  const RectD frame = display.frame.standardized();
  plan.x = static_cast<int>(std::lround(frame.x));
  plan.y = static_cast<int>(std::lround(frame.y));
  plan.width = display.width;
  plan.height = display.height;

  if (captureMode == CaptureMode::window || filter.kind == ContentFilter::Kind::window) {
    plan.readsWindow = true;
    plan.windowID = filter.window.windowID;
    const auto width = static_cast<int>(std::trunc(filter.window.frame.width));
    const auto height = static_cast<int>(std::trunc(filter.window.frame.height));
    plan.x = plan.y = 0;
    plan.width = width >= 2 && height >= 2 ? width & ~1 : 0;
    plan.height = width >= 2 && height >= 2 ? height & ~1 : 0;
    return plan;
  }

  for (const ShareableWindow& window : filter.excludedWindows)
    plan.excludedWindowIDs.push_back(window.windowID);
  if (captureMode == CaptureMode::area && sourceRect) {
    const RectD area = sourceRect->standardized();
    const double width = std::trunc(area.width);
    const double height = std::trunc(area.height);
    if (!(width >= 2 && height >= 2 && width <= 32767 && height <= 32767))
      throw RecordingError::captureConfigurationFailed();
    plan.x = static_cast<int>(std::floor(frame.x + area.x));
    plan.y = static_cast<int>(std::floor(frame.y + area.y));
    plan.width = static_cast<int>(width);
    plan.height = static_cast<int>(height);
  }
  return plan;
}

// The reading side, used only on the stream's thread once started.
struct X11ScreenCaptureManager::Reader {
  std::unique_ptr<x11::Connection> connection;
  std::unique_ptr<x11::ShmGrabber> grabber;
  std::unique_ptr<x11::WindowExcluder> excluder;
  CapturePlan plan;
  PixelRect screen;                         // the root window's area
  xcb_window_t topLevel = XCB_WINDOW_NONE;  // window mode
  bool composite = false;                   // the top-level windows are redirected

  void readScreenSize() {
    xcb_connection_t* c = connection->get();
    if (const auto geometry = x11::reply(c, xcb_get_geometry(c, connection->root()), xcb_get_geometry_reply))
      screen = PixelRect{0, 0, geometry->width, geometry->height};
  }
};

X11ScreenCaptureManager::X11ScreenCaptureManager(const CaptureSinks& sinks, std::string displayName,
                                                 std::string pulseServer, int framesPerSecond)
    : alignment_(sinks.display, sinks.systemAudio),
      displayName_(std::move(displayName)),
      pulseServer_(std::move(pulseServer)),
      framesPerSecond_(framesPerSecond > 0 ? framesPerSecond : kFramesPerSecond) {}

X11ScreenCaptureManager::~X11ScreenCaptureManager() {
  stopCapture();
}

void X11ScreenCaptureManager::startCapture(const ContentFilter& filter, const ShareableDisplay& display,
                                           bool captureAudio, CaptureMode captureMode,
                                           const std::optional<RectD>& sourceRect) {
  if (reader_) return;
  if (!alignment_.video()) throw RecordingError::captureConfigurationFailed();  // nowhere to record to
  auto reader = std::make_unique<Reader>();
  reader->plan = planCapture(filter, display, captureMode, sourceRect);
  reader->connection = x11::Connection::open(displayName_);
  x11::Connection& connection = *reader->connection;
  if (!x11::hasThirtyTwoBitPixels(connection))
    throw x11::X11Error("The X screen does not keep 32 bits per pixel; it cannot be recorded");
  reader->readScreenSize();

  // Windows covered by others (window mode) and what lies beneath our own windows (the
  // other modes) can be read only from Composite's per-window buffers.
  const bool needsComposite = reader->plan.readsWindow || !reader->plan.excludedWindowIDs.empty();
  if (needsComposite) {
    xcb_connection_t* c = connection.get();
    const xcb_query_extension_reply_t* composite = xcb_get_extension_data(c, &xcb_composite_id);
    const auto version = composite && composite->present ? x11::reply(c, xcb_composite_query_version(c, 0, 4),
                                                                      xcb_composite_query_version_reply)
                                                         : nullptr;
    if (version) {
      // Lasts as long as this connection; a compositing manager's own redirection is unaffected.
      xcb_composite_redirect_subwindows(c, connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      connection.sync();
      reader->composite = true;
    } else {
      qCWarning(lcScreenCapture).noquote()
          << "ScreenCaptureManager: the X server has no Composite extension; covered windows"
             " read as they show on screen";
    }
  }

  if (reader->plan.readsWindow) {
    reader->topLevel = x11::topLevelOf(connection, reader->plan.windowID);
    if (reader->topLevel == XCB_WINDOW_NONE) throw RecordingError::noWindowSelected();
  } else {
    std::vector<xcb_window_t> excluded(reader->plan.excludedWindowIDs.begin(),
                                       reader->plan.excludedWindowIDs.end());
    reader->excluder = std::make_unique<x11::WindowExcluder>(connection, excluded);
  }
  reader->grabber = std::make_unique<x11::ShmGrabber>(connection);

  // The movie's encoder is set up now, while nothing is recorded yet, rather than at the first
  // picture, which would then wait for it and leave a gap after itself.
  VideoSink& video = *alignment_.video();
  if (reader->plan.readsWindow) {
    xcb_connection_t* c = connection.get();
    if (const auto geometry = x11::reply(c, xcb_get_geometry(c, reader->topLevel), xcb_get_geometry_reply))
      video.prepareVideo(geometry->width, geometry->height, framesPerSecond_);
  } else {
    video.prepareVideo(reader->plan.width, reader->plan.height, framesPerSecond_);
  }

  if (captureAudio && alignment_.audio()) {
    auto audio = std::make_unique<SystemAudioCapture>(pulseServer_, alignment_.audio());
    audio->setPaused(paused_);
    audio->start();
    systemAudio_ = std::move(audio);
  }

  reader_ = std::move(reader);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void X11ScreenCaptureManager::stopCapture() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  if (systemAudio_) systemAudio_->stop();
  systemAudio_.reset();
  reader_.reset();
}

void X11ScreenCaptureManager::setPaused(bool paused) {
  paused_ = paused;
  if (systemAudio_) systemAudio_->setPaused(paused);
}

X11ScreenCaptureManager::Statistics X11ScreenCaptureManager::statistics() const {
  std::lock_guard lock(statisticsMutex_);
  return statistics_;
}

void X11ScreenCaptureManager::stopStream(const std::string& error) {
  qCWarning(lcScreenCapture).noquote() << "SCStream stopped with error:" << QString::fromStdString(error);
  stoppedByItself_ = true;
  reportStreamStopped(error);
}

void X11ScreenCaptureManager::run() {
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the uptime
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / framesPerSecond_);
  Reader& reader = *reader_;
  xcb_connection_t* c = reader.connection->get();
  auto next = Clock::now();

  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
    const auto tickStart = Clock::now();
    if (!paused_) {
      std::optional<Clock::time_point> handOverStart;
      // The picture shows the screen as it was when the server carried out the read, somewhere
      // between asking and the answer: on a loaded machine either side can wait many
      // milliseconds, so the picture is stamped halfway between.
      std::int64_t asked = uptimeNanoseconds();
      std::int64_t answered = asked;
      // Each picture is read into a buffer of its own and handed to the display sink with it,
      // which keeps it as long as it needs it: no copy on the way.
      x11::PooledPicture picture;
      int width = 0;
      int height = 0;
      int patched = 0;

      if (reader.plan.readsWindow) {
        const auto geometry = x11::reply(c, xcb_get_geometry(c, reader.topLevel), xcb_get_geometry_reply);
        if (geometry) {
          width = geometry->width;
          height = geometry->height;
          asked = uptimeNanoseconds();
          if (reader.composite) {
            // Read from the window's own buffer: a window is read whole even where it leaves
            // the screen (reading the window itself would be refused then).
            const xcb_pixmap_t buffer = xcb_generate_id(c);
            xcb_composite_name_window_pixmap(c, reader.topLevel, buffer);
            picture = reader.grabber->grabPooled(buffer, geometry->border_width, geometry->border_width,
                                                 width, height);
            xcb_free_pixmap(c, buffer);
          } else {
            picture = reader.grabber->grabPooled(reader.topLevel, 0, 0, width, height);
          }
          answered = uptimeNanoseconds();
        }
        if (!picture && x11::topLevelOf(*reader.connection, reader.plan.windowID) == XCB_WINDOW_NONE) {
          stopStream(reader.connection->broken() ? "the connection to the X display was lost"
                                                 : "the window was closed");
          return;
        }
        // A window that is unmapped (minimised) gives no pictures until it shows again.
      } else {
        const PixelRect area{reader.plan.x, reader.plan.y, reader.plan.width, reader.plan.height};
        const auto read = [&](const PixelRect& visible) {
          if (visible.empty()) return x11::PooledPicture{};
          if (visible == area)
            return reader.grabber->grabPooled(reader.connection->root(), visible.x, visible.y, visible.width,
                                              visible.height);
          // Part of the area lies off the screen: place what was read, black around it.
          const std::uint8_t* part = reader.grabber->grab(reader.connection->root(), visible.x, visible.y,
                                                          visible.width, visible.height);
          if (!part) return x11::PooledPicture{};
          const std::size_t rowBytes = static_cast<std::size_t>(area.width) * 4;
          x11::PooledPicture whole = reader.grabber->pooledBuffer(rowBytes * area.height);
          if (!whole) return whole;
          std::memset(whole.pixels, 0, rowBytes * area.height);
          for (int row = 0; row < visible.height; ++row)
            std::memcpy(whole.pixels + static_cast<std::size_t>(visible.y - area.y + row) * rowBytes +
                            static_cast<std::size_t>(visible.x - area.x) * 4,
                        part + static_cast<std::size_t>(row) * visible.width * 4,
                        static_cast<std::size_t>(visible.width) * 4);
          return whole;
        };
        reader.excluder->beforeRead();
        asked = uptimeNanoseconds();
        picture = read(area.intersected(reader.screen));
        answered = uptimeNanoseconds();
        if (!picture && !reader.connection->broken()) {
          // The screen may have shrunk: measure it again and retry once.
          reader.readScreenSize();
          asked = uptimeNanoseconds();
          picture = read(area.intersected(reader.screen));
          answered = uptimeNanoseconds();
        }
        if (picture) {
          width = area.width;
          height = area.height;
          patched = reader.excluder->apply(picture.pixels, area.width * 4, area, reader.screen);
        } else if (reader.connection->broken()) {
          stopStream("the connection to the X display was lost");
          return;
        }
      }

      // A pause that began while the picture was being read drops it: nothing read after the
      // user paused may reach the file.
      const bool droppedByPause = picture && paused_;
      const bool delivered = picture && !droppedByPause;
      if (delivered) {
        handOverStart = Clock::now();
        alignment_.video()->writeVideoSample(
            SharedPicture{media::ImageView::bgra(picture.pixels, width, height, width * 4),
                          std::move(picture.storage)},
            asked + (answered - asked) / 2);
      }
      const auto tickEnd = Clock::now();
      std::lock_guard lock(statisticsMutex_);
      statistics_.readSeconds +=
          std::chrono::duration<double>(handOverStart.value_or(tickEnd) - tickStart).count();
      statistics_.handOverSeconds +=
          std::chrono::duration<double>(tickEnd - handOverStart.value_or(tickEnd)).count();
      const double late = std::max(0.0, std::chrono::duration<double>(tickStart - next).count());
      statistics_.lateSeconds += late;
      statistics_.longestLateSeconds = std::max(statistics_.longestLateSeconds, late);
      const double answer = static_cast<double>(answered - asked) / 1e9;
      statistics_.answerSeconds += answer;
      statistics_.longestAnswerSeconds = std::max(statistics_.longestAnswerSeconds, answer);
      if (delivered)
        ++statistics_.framesDelivered;
      else if (!droppedByPause)
        ++statistics_.readFailures;
      if (patched > 0) ++statistics_.framesPatched;
    }

    next += interval;
    const auto now = Clock::now();
    if (next <= now) {
      // Reading fell behind: skip the ticks that have passed rather than bunch pictures up. The
      // movie's sink counts them as left out.
      const auto behind = (now - next) / interval + 1;
      next += behind * interval;
      if (!paused_) alignment_.video()->notePicturesMissed(behind);
      std::lock_guard lock(statisticsMutex_);
      statistics_.framesMissed += behind;
    }
  }
}

}  // namespace korvane
