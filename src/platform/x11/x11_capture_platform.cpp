#include "platform/x11/x11_capture_platform.h"

#include "platform/camera/camera_check.h"
#include "platform/pulse/microphone_capture.h"
#include "platform/x11/cursor_tracker.h"
#include "platform/x11/display_list.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/input_tracker.h"
#include "platform/x11/screen_capture.h"
#include "platform/x11/window_list.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_connection.h"

namespace korvane {

X11CapturePlatform::X11CapturePlatform(DisplayManager& displays, WindowManager& windows, Options options)
    : displays_(displays), windows_(windows), options_(std::move(options)) {
  if (!options_.iosDevices) options_.iosDevices = std::make_shared<NoIOSDevices>();
}

X11CapturePlatform::X11CapturePlatform(DisplayManager& displays, WindowManager& windows)
    : X11CapturePlatform(displays, windows, Options{}) {}

X11CapturePlatform::~X11CapturePlatform() = default;

void X11CapturePlatform::refreshDisplays() {
  displays_.refreshDisplays();
}

std::optional<ShareableDisplay> X11CapturePlatform::selectedDisplay() {
  return displays_.selectedDisplay();
}

ShareableContent X11CapturePlatform::shareableContent() {
  const auto connection = x11::Connection::open(options_.displayName);
  ShareableContent content;
  content.displays = x11::queryDisplays(*connection).displays;
  content.windows = x11::listShareableWindows(*connection);
  return content;
}

std::vector<ShareableWindow> X11CapturePlatform::excludedWindows(
    const std::vector<ShareableWindow>& windows) {
  return windows_.excludedWindows(windows);
}

std::optional<IOSDeviceInfo> X11CapturePlatform::iosDevice(const std::string& uniqueID) {
  return options_.iosDevices->device(uniqueID);
}

std::unique_ptr<ScreenCaptureManager> X11CapturePlatform::makeScreenCapture(const CaptureSinks& sinks) {
  return std::make_unique<X11ScreenCaptureManager>(sinks, options_.displayName, options_.pulseServer);
}

std::unique_ptr<AudioCaptureManager> X11CapturePlatform::makeAudioCapture(const CaptureSinks& sinks) {
  if (options_.makeAudioCapture) return options_.makeAudioCapture(sinks);
  return std::make_unique<PulseMicrophoneCapture>(sinks.microphone, options_.pulseServer);
}

std::unique_ptr<WebcamCaptureManager> X11CapturePlatform::makeWebcamCapture(const CaptureSinks& sinks) {
  if (options_.makeWebcamCapture) return options_.makeWebcamCapture(sinks);
  return std::make_unique<camera::V4L2CameraCheck>(std::make_shared<camera::SystemDeviceNodes>());
}

std::unique_ptr<IOSCaptureManager> X11CapturePlatform::makeIOSCapture(const CaptureSinks& sinks) {
  return options_.iosDevices->makeCapture(sinks);
}

std::unique_ptr<CursorTracker> X11CapturePlatform::makeCursorTracker(const CaptureSinks& sinks) {
  return std::make_unique<X11CursorTracker>(sinks.telemetry, options_.displayName);
}

std::unique_ptr<InputEventTracker> X11CapturePlatform::makeInputEventTracker(const CaptureSinks& sinks) {
  return std::make_unique<X11InputEventTracker>(sinks.telemetry, options_.displayName);
}

}  // namespace korvane
