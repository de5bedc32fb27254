#pragma once

// What the recording engine needs of the platform: the displays and windows that can be
// recorded, and the capture sources. The Linux implementations live in src/platform/;
// tests use fakes. No platform types appear here.
//
// Global rectangles are in the X screen's root coordinates (pixels, origin at the top-left
// corner, y downward), the same space as the pointer positions of the input telemetry.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_mode.h"
#include "capture/capture_sinks.h"
#include "model/geometry.h"

namespace korvane {

// One display that can be recorded.
struct ShareableDisplay {
  std::uint32_t displayID = 0;
  int width = 0;  // size in points
  int height = 0;
  RectD frame;  // position and size in global coordinates

  friend bool operator==(const ShareableDisplay&, const ShareableDisplay&) = default;
};

// One on-screen window that can be recorded.
struct ShareableWindow {
  std::uint32_t windowID = 0;
  RectD frame;  // global coordinates
  std::optional<std::int64_t> ownerProcessID;
  std::string title;

  friend bool operator==(const ShareableWindow&, const ShareableWindow&) = default;
};

struct ShareableContent {
  std::vector<ShareableDisplay> displays;
  std::vector<ShareableWindow> windows;
};

// What a screen stream records: a display without some windows, or one window on its own.
struct ContentFilter {
  enum class Kind { display, window };
  Kind kind = Kind::display;
  ShareableDisplay display;                      // for Kind::display
  std::vector<ShareableWindow> excludedWindows;  // for Kind::display
  ShareableWindow window;                        // for Kind::window

  static ContentFilter displayExcludingWindows(const ShareableDisplay& display,
                                               std::vector<ShareableWindow> excluded) {
    ContentFilter filter;
    filter.kind = Kind::display;
    filter.display = display;
    filter.excludedWindows = std::move(excluded);
    return filter;
  }
  static ContentFilter singleWindow(const ShareableWindow& window) {
    ContentFilter filter;
    filter.kind = Kind::window;
    filter.window = window;
    return filter;
  }
};

// An attached iPhone or iPad.
struct IOSDeviceInfo {
  std::string uniqueID;
  std::string name;
  int formatWidth = 0;  // video dimensions of the device's active format
  int formatHeight = 0;
  // Why its screen cannot be recorded here, as the panel says it; empty: it can be.
  std::string unrecordableReason = {};
};

// Every source below is made for one recording and delivers into the sinks it was made
// with (CaptureSinks: the session writer's, and further sinks beside them), from the source's
// own threads; it keeps them as long as it lives. Starting throws the source's error (a std::exception);
// stopping never throws and is safe after a start that failed half-way. setPaused() is called on the main
// thread; while paused a source discards what arrives.

// The screen stream of a display, window or area recording, with the system audio: into
// the display and systemAudio sinks.
//
// A stream can end by itself: the recorded window closes, the display goes away, the
// connection to the display server breaks. The stream then reports it once, from its own
// thread, to the handler set before startCapture(), with the reason as text; no pictures
// follow. It never reports a stop asked for by stopCapture().
class ScreenCaptureManager {
 public:
  using StreamStoppedHandler = std::function<void(const std::string& error)>;

  virtual ~ScreenCaptureManager() = default;
  // `sourceRect` (area mode only) is in the display's own coordinates, origin top left.
  virtual void startCapture(const ContentFilter& filter, const ShareableDisplay& display, bool captureAudio,
                            CaptureMode captureMode, const std::optional<RectD>& sourceRect) = 0;
  virtual void stopCapture() = 0;
  virtual void setPaused(bool paused) = 0;
  // After stopCapture(): one sentence for the user on what the recording lacks for the stream's
  // sake (the screen sent no picture at all), none when it lacks nothing.
  virtual std::optional<std::string> stopNotice() const { return std::nullopt; }

  void setStreamStoppedHandler(StreamStoppedHandler handler) { streamStoppedHandler_ = std::move(handler); }

 protected:
  // For the implementations: tells the handler, if any, that the stream ended by itself.
  void reportStreamStopped(const std::string& error) const {
    if (streamStoppedHandler_) streamStoppedHandler_(error);
  }

 private:
  StreamStoppedHandler streamStoppedHandler_;
};

// The microphone, into the microphone sink. `deviceID` none means the system's default input.
//
// The input can go away while it records: unplugged, or its sound server ended. The source
// then reports it once, from its own thread, to the handler set before startCapture(), with
// the input's name; no blocks follow. It never reports a stop asked for by stopCapture().
class AudioCaptureManager {
 public:
  using InputLostHandler = std::function<void(const std::string& input)>;

  virtual ~AudioCaptureManager() = default;
  virtual void startCapture(const std::optional<std::string>& deviceID) = 0;
  virtual void stopCapture() = 0;
  virtual void setPaused(bool paused) = 0;

  void setInputLostHandler(InputLostHandler handler) { inputLostHandler_ = std::move(handler); }

 protected:
  // For the implementations: tells the handler, if any, that the input went away.
  void reportInputLost(const std::string& input) const {
    if (inputLostHandler_) inputLostHandler_(input);
  }

 private:
  InputLostHandler inputLostHandler_;
};

// The camera check: opens the chosen camera (or the first one) so that a start fails when
// no camera can be opened. Its pictures go to the camera sink. It is not paused.
class WebcamCaptureManager {
 public:
  virtual ~WebcamCaptureManager() = default;
  virtual void startCapture(const std::string& deviceID) = 0;
  virtual void stopCapture() = 0;
};

// An iPhone or iPad's screen and sound, into the display and systemAudio sinks.
class IOSCaptureManager {
 public:
  virtual ~IOSCaptureManager() = default;
  virtual void startCapture(const std::string& deviceID) = 0;
  virtual void stopCapture() = 0;
  virtual void setPaused(bool paused) = 0;
};

// Pointer moves and cursor images, into the telemetry sink. Moves reach it at least once a
// second while tracking, and all of them by the time stopTracking() returns.
class CursorTracker {
 public:
  virtual ~CursorTracker() = default;
  virtual void startPositionTracking() = 0;
  virtual void captureCursorImages() = 0;
  virtual void startBufferFlushTimer() = 0;
  virtual void stopTracking() = 0;
  virtual void setPaused(bool paused) = 0;
};

// Mouse clicks and keystrokes, into the telemetry sink.
class InputEventTracker {
 public:
  virtual ~InputEventTracker() = default;
  // The application's own windows (their window IDs): clicks on them, such as the one on
  // the panel's Stop, are left out, as their pictures are.
  virtual void leaveOutClicksOn(std::vector<std::uint32_t> windowIDs) = 0;
  virtual void startTracking() = 0;
  virtual void stopTracking() = 0;
  virtual void setPaused(bool paused) = 0;
};

// The platform as the recording engine sees it. Used on the main thread.
class CapturePlatform {
 public:
  virtual ~CapturePlatform() = default;

  // The display list: reloads it (never fails towards the caller) and gives the chosen display.
  virtual void refreshDisplays() = 0;
  virtual std::optional<ShareableDisplay> selectedDisplay() = 0;

  // The displays and on-screen windows that can be recorded. Throws when they cannot be listed.
  virtual ShareableContent shareableContent() = 0;
  // The application's own windows among `windows`, in their order.
  virtual std::vector<ShareableWindow> excludedWindows(const std::vector<ShareableWindow>& windows) = 0;

  // The attached iPhone or iPad with this identifier.
  virtual std::optional<IOSDeviceInfo> iosDevice(const std::string& uniqueID) = 0;

  virtual std::unique_ptr<ScreenCaptureManager> makeScreenCapture(const CaptureSinks& sinks) = 0;
  virtual std::unique_ptr<AudioCaptureManager> makeAudioCapture(const CaptureSinks& sinks) = 0;
  virtual std::unique_ptr<WebcamCaptureManager> makeWebcamCapture(const CaptureSinks& sinks) = 0;
  virtual std::unique_ptr<IOSCaptureManager> makeIOSCapture(const CaptureSinks& sinks) = 0;
  virtual std::unique_ptr<CursorTracker> makeCursorTracker(const CaptureSinks& sinks) = 0;
  virtual std::unique_ptr<InputEventTracker> makeInputEventTracker(const CaptureSinks& sinks) = 0;
};

}  // namespace korvane
