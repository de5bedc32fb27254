#pragma once

// A recording panel on real components: a private Xvfb recorded through the X11 capture
// platform, the application's recording configuration, settings in a file of the test's own,
// a generated camera (libavdevice's lavfi input) and, when asked, a PulseAudio daemon with a
// sine source as the microphone.

#include <QSettings>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/app_state.h"
#include "platform/camera/webcam.h"
#include "platform/pulse/audio_input_devices.h"
#include "platform/pulse/level_stream.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_capture_platform.h"
#include "support/temp_dir.h"
#include "ui/recording/camera_preview_window.h"
#include "ui/recording/recording_panel.h"
#include "x11_test_support.h"

namespace korvane::ui::recording::test {

// Points the recordings' working folder at the test's folder.
class ScopedDataHome {
 public:
  explicit ScopedDataHome(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  ~ScopedDataHome() {
    if (old_)
      setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

 private:
  std::optional<std::string> old_;
};

// The camera check of a recording for a generated camera: it only asks that one is chosen.
class GeneratedCameraCheck : public WebcamCaptureManager {
 public:
  void startCapture(const std::string&) override {}
  void stopCapture() override {}
};

struct PanelRig {
  explicit PanelRig(std::string pulseServer = {}, std::string displayName = {})
      : server(640, 480),
        data(dir.path() / "data"),
        displays(displayName.empty() ? server.name() : displayName),
        registry(0),
        settings(QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat) {
    X11CapturePlatform::Options options;
    options.displayName = displayName.empty() ? server.name() : displayName;
    options.pulseServer = pulseServer;
    options.makeWebcamCapture = [](const CaptureSinks&) { return std::make_unique<GeneratedCameraCheck>(); };
    platform = std::make_unique<X11CapturePlatform>(displays, registry, options);
    cameras = std::make_shared<camera::GeneratedCameraDirectory>(std::vector<camera::CameraDevice>{
        camera::GeneratedCameraDirectory::testPattern("cam-1", "Generated Camera", 320, 240, 30),
        camera::GeneratedCameraDirectory::testPattern("cam-2", "A Camera With A Long Name", 160, 120, 15)});
    services.appState = &state;
    services.platform = platform.get();
    services.displays = &displays;
    services.windows = &registry;
    services.settings = &settings;
    services.cameras = cameras;
    services.log = [this](const std::string& line) { lines.push_back(line); };
    if (!pulseServer.empty()) {
      services.microphones = [pulseServer] { return availableInputDevices(pulseServer); };
      services.levelStreams = PulseLevelStream::factory(pulseServer);
    }
  }

  ~PanelRig() {
    controller.reset();
    state.cameraPreview().close();
    AudioLevelMonitor::shutdown();  // the shared level stream belongs to this test's PulseAudio
  }

  // The panel's window, built on first use.
  HUDWindowController& hud() {
    if (!controller) controller = std::make_unique<HUDWindowController>(services);
    return *controller;
  }
  HUDContentView& panel() { return *hud().content(); }

  bool logged(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  korvane::test::TempDir dir;
  korvane::test::TestXServer server;
  ScopedDataHome data;
  DisplayManager displays;
  WindowManager registry;
  QSettings settings;
  AppState state;
  std::unique_ptr<X11CapturePlatform> platform;
  std::shared_ptr<camera::GeneratedCameraDirectory> cameras;
  RecordingPanelServices services;
  std::vector<std::string> lines;
  std::unique_ptr<HUDWindowController> controller;
};

}  // namespace korvane::ui::recording::test
