#pragma once

#include "capture/capture_backend.h"

// The recording panel of the recording controls, as the application drives it.

#include <QObject>

#include <memory>

#include "app/app_services.h"

namespace korvane {
class CapturePlatform;
class DesktopIconHider;
}  // namespace korvane

namespace korvane::ui::recording {
class HUDWindowController;
struct RecordingPanelServices;
}  // namespace korvane::ui::recording

namespace korvane::app {

class PanelAdapter : public QObject, public RecordingPanel {
  Q_OBJECT

 public:
  PanelAdapter(RecordingPanelContext context, ui::recording::RecordingPanelServices services);
  ~PanelAdapter() override;

  QWidget* window() override;
  void showPanel() override;
  // Stops the recording (of the screen or of a room) and waits (turning the event loop) until
  // its folder is finished; the folder stays with the unsaved recordings instead of opening in
  // an editor.
  void finishRunningRecording() override;
  RecordingControls controls() const override;
  void record() override;
  void stop() override;
  void pauseOrResume() override;
  void discard() override;

  ui::recording::HUDWindowController& controller() { return *hud_; }

 private:
  RecordingPanelContext context_;
  std::unique_ptr<ui::recording::HUDWindowController> hud_;
  bool finishingForQuit_ = false;
};

// The panel on the X11 capture platform with the desktop's devices; `desktopIcons` hides the
// icons during recordings (may be null).
RecordingPanelFactory standardRecordingPanel(CapturePlatform& platform, DesktopIconHider* desktopIcons,
                                             CaptureBackend backend = CaptureBackend::x11);
// The teleprompter of the recording controls, made once and kept for the process; on Wayland
// it says that it is recorded.
TeleprompterFactory standardTeleprompter(CaptureBackend backend = CaptureBackend::x11);

}  // namespace korvane::app
