#pragma once

#include <functional>
#include <memory>
#include <string>

#include "capture/capture_platform.h"
#include "capture/ios_devices.h"

namespace korvane {

class DisplayManager;
class WindowManager;

// The capture platform on an X11 desktop: displays from the display list, on-screen windows
// and the application's own among them, and the X11 screen stream (with PulseAudio system
// audio), cursor tracker and input event tracker, the PulseAudio microphone and the V4L2
// camera check (a factory given for either replaces it). iPhones and iPads come from the
// device source given; without one there are none.
class X11CapturePlatform : public CapturePlatform {
 public:
  struct Options {
    std::string displayName;  // empty: $DISPLAY
    std::string pulseServer;  // empty: the default PulseAudio server
    std::function<std::unique_ptr<AudioCaptureManager>(const CaptureSinks&)> makeAudioCapture;
    std::function<std::unique_ptr<WebcamCaptureManager>(const CaptureSinks&)> makeWebcamCapture;
    // The attached iPhones and iPads; none: no devices.
    std::shared_ptr<IOSDeviceSource> iosDevices;
  };

  X11CapturePlatform(DisplayManager& displays, WindowManager& windows, Options options);
  X11CapturePlatform(DisplayManager& displays, WindowManager& windows);
  ~X11CapturePlatform() override;

  void refreshDisplays() override;
  std::optional<ShareableDisplay> selectedDisplay() override;
  ShareableContent shareableContent() override;
  std::vector<ShareableWindow> excludedWindows(const std::vector<ShareableWindow>& windows) override;
  std::optional<IOSDeviceInfo> iosDevice(const std::string& uniqueID) override;

  std::unique_ptr<ScreenCaptureManager> makeScreenCapture(const CaptureSinks& sinks) override;
  std::unique_ptr<AudioCaptureManager> makeAudioCapture(const CaptureSinks& sinks) override;
  std::unique_ptr<WebcamCaptureManager> makeWebcamCapture(const CaptureSinks& sinks) override;
  std::unique_ptr<IOSCaptureManager> makeIOSCapture(const CaptureSinks& sinks) override;
  std::unique_ptr<CursorTracker> makeCursorTracker(const CaptureSinks& sinks) override;
  std::unique_ptr<InputEventTracker> makeInputEventTracker(const CaptureSinks& sinks) override;

 private:
  DisplayManager& displays_;
  WindowManager& windows_;
  Options options_;
};

}  // namespace korvane
