#pragma once

#include <QDBusConnection>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_platform.h"
#include "capture/ios_devices.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "platform/x11/display_manager.h"

namespace korvane {

// The capture platform on a Wayland desktop, where a program sees neither the screen nor the
// other programs' windows and input:
// - displays: the compositor's outputs, in a display manager of the platform's own (the
//   panel's display menu); the one chosen is asked of the desktop's portal, whose restore token
//   for that output shares it without asking (the first time the portal asks, and the user is
//   told which output to choose); a recording of another output than the one chosen is refused;
// - windows: none can be listed; window mode records the window the user picks in the
//   portal's prompt, which the window list stands for with one entry, kChosenWindowID;
// - the screen stream through the ScreenCast portal and PipeWire (WaylandScreenCaptureManager),
//   the cursor's positions and pictures with it where the portal sends them; each output's
//   last recorded picture is kept for its next recording, which a still output may send none;
// - the cursor tracker saves the standard cursor pictures only;
// - clicks and keystrokes cannot be had: the input event tracker records none;
// - the microphone through PulseAudio (PipeWire's PulseAudio service), the V4L2 camera check
//   and iPhones and iPads as on X11.
class WaylandCapturePlatform : public CapturePlatform {
 public:
  // The window entry that stands for "the window chosen in the desktop's prompt".
  static constexpr std::uint32_t kChosenWindowID = 0xFFFFFFFE;

  struct Options {
    std::string waylandDisplay;  // empty: $WAYLAND_DISPLAY
    std::string pulseServer;     // empty: the default PulseAudio server
    // Where the portal's restore token is kept; the application's settings by default.
    RestoreTokenStore restoreTokens = RestoreTokenStore::settings();
    std::optional<QDBusConnection> bus;  // none: the session bus
    // The displays; none: the compositor's outputs.
    std::function<std::vector<ShareableDisplay>()> displays;
    std::function<std::unique_ptr<AudioCaptureManager>(const CaptureSinks&)> makeAudioCapture;
    std::function<std::unique_ptr<WebcamCaptureManager>(const CaptureSinks&)> makeWebcamCapture;
    std::shared_ptr<IOSDeviceSource> iosDevices;  // none: no devices
    // Tests and benchmarks: record this node of the default PipeWire daemon, no portal.
    std::optional<std::uint32_t> pipeWireNode;
  };

  explicit WaylandCapturePlatform(Options options);
  WaylandCapturePlatform();
  ~WaylandCapturePlatform() override;

  // The outputs, the one chosen and their names, following the compositor's changes once
  // monitoring starts.
  DisplayManager& displayManager() { return *displays_; }
  // Called on the recording's thread just before the desktop's portal asks the user what to
  // share, with the sentence that says what to choose there.
  void setChoiceNotice(std::function<void(const std::string&)> notice) { choiceNotice_ = std::move(notice); }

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
  Options options_;
  std::unique_ptr<DisplayManager> displays_;
  std::function<void(const std::string&)> choiceNotice_;
  // Each output's last recorded picture, for its next recording.
  std::shared_ptr<KeptPictures> keptPictures_ = std::make_shared<KeptPictures>();
};

// The cursor tracker on Wayland: saves the standard cursor pictures of the cursor theme (as
// on X11); the positions come with the screen stream.
class WaylandCursorTracker : public CursorTracker {
 public:
  explicit WaylandCursorTracker(std::shared_ptr<TelemetrySink> telemetry)
      : telemetry_(std::move(telemetry)) {}
  void startPositionTracking() override {}
  void captureCursorImages() override;
  void startBufferFlushTimer() override {}
  void stopTracking() override {}
  void setPaused(bool) override {}

 private:
  std::shared_ptr<TelemetrySink> telemetry_;
};

// No clicks and no keystrokes: a Wayland desktop tells a program of neither.
class NoInputEventTracker : public InputEventTracker {
 public:
  void leaveOutClicksOn(std::vector<std::uint32_t>) override {}
  void startTracking() override;
  void stopTracking() override {}
  void setPaused(bool) override {}
};

}  // namespace korvane
