#pragma once

#include <functional>
#include <memory>
#include <string>

#include "capture/capture_platform.h"

namespace korvane {

class DisplayManager;
class WindowManager;

// The capture platform on an X11 desktop: displays from the display list, on-screen windows
// and the application's own among them, and the X11 screen stream (with PulseAudio system
// audio), cursor tracker and input event tracker, and the PulseAudio microphone. The camera
// check and iPhone/iPad capture come from elsewhere: each has a factory here, and without one
// a start of that source fails with "Failed to configure screen capture."; a factory given
// for the microphone replaces the PulseAudio one.
class X11CapturePlatform : public CapturePlatform {
 public:
  struct Options {
    std::string displayName;  // empty: $DISPLAY
    std::string pulseServer;  // empty: the default PulseAudio server
    std::function<std::unique_ptr<AudioCaptureManager>(const CaptureSinks&)> makeAudioCapture;
    std::function<std::unique_ptr<WebcamCaptureManager>(const CaptureSinks&)> makeWebcamCapture;
    std::function<std::unique_ptr<IOSCaptureManager>(const CaptureSinks&)> makeIOSCapture;
    std::function<std::optional<IOSDeviceInfo>(const std::string&)> iosDevice;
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
