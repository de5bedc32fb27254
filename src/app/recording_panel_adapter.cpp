#include "app/recording_panel_adapter.h"

#include <QEventLoop>
#include <QTimer>

#include <utility>

#include "app/attached_devices.h"
#include "capture/app_state.h"
#include "platform/wayland/wayland_capture_platform.h"
#include "platform/x11/window_manager.h"
#include "room/room_controller.h"
#include "ui/recording/panel_windows.h"
#include "ui/recording/recording_panel.h"
#include "ui/recording/teleprompter.h"

namespace korvane::app {

using ui::recording::HUDContentView;
using ui::recording::HUDWindowController;

PanelAdapter::PanelAdapter(RecordingPanelContext context, ui::recording::RecordingPanelServices services)
    : context_(std::move(context)), hud_(std::make_unique<HUDWindowController>(std::move(services))) {
  hud_->content()->setApplicationMenu(std::exchange(context_.applicationMenu, nullptr));
  connect(hud_->content(), &HUDContentView::recordingFinished, this,
          [this](const QString& folder, const QString& notice) {
            if (finishingForQuit_ || !context_.openEditor) return;
            context_.openEditor(folder.toStdString(), notice);
          });
  connect(hud_->content(), &HUDContentView::quitRequested, this, [this] {
    if (!finishingForQuit_ && context_.requestQuit) context_.requestQuit();
  });
  connect(hud_->content(), &HUDContentView::recordingDiscarded, this, [this](const QString& folder) {
    if (context_.discardRecording) context_.discardRecording(folder.toStdString());
  });
  connect(hud_->content(), &HUDContentView::controlStateChanged, this, [this] {
    if (context_.controlsChanged) context_.controlsChanged();
  });
}

PanelAdapter::~PanelAdapter() = default;

QWidget* PanelAdapter::window() {
  return hud_->window();
}

void PanelAdapter::showPanel() {
  hud_->showWindow();
}

void PanelAdapter::finishRunningRecording() {
  HUDContentView* content = hud_->content();
  room::LiveKitRoomController& room = content->roomController();
  const auto busy = [&] { return content->isBusy() || room.isRecording() || room.isFinishing(); };
  if (!busy()) return;
  finishingForQuit_ = true;
  if (context_.appState.isRecording()) content->stopRecording();
  if (room.isRecording()) room.stopRecording();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!busy()) loop.quit();
  });
  poll.start(20);
  if (busy()) loop.exec();
  finishingForQuit_ = false;
}

RecordingControls PanelAdapter::controls() const {
  switch (hud_->content()->controlState()) {
    case HUDContentView::ControlState::idle:
      return RecordingControls::idle;
    case HUDContentView::ControlState::starting:
      return RecordingControls::starting;
    case HUDContentView::ControlState::recording:
      return RecordingControls::recording;
    case HUDContentView::ControlState::paused:
      return RecordingControls::paused;
    case HUDContentView::ControlState::finishing:
      break;
  }
  return RecordingControls::finishing;
}

void PanelAdapter::record() {
  hud_->content()->startRecording();
}

void PanelAdapter::stop() {
  if (context_.appState.isRecording()) hud_->content()->stopRecording();
}

void PanelAdapter::pauseOrResume() {
  // As the Pause/Resume button, which shows only while a recording runs.
  if (!context_.appState.isRecording()) return;
  if (context_.appState.isPaused())
    hud_->content()->resumeRecording();
  else
    hud_->content()->pauseRecording();
}

void PanelAdapter::discard() {
  hud_->content()->discardRecording();
}

RecordingPanelFactory standardRecordingPanel(CapturePlatform& platform, DesktopIconHider* desktopIcons,
                                             CaptureBackend backend) {
  return
      [&platform, desktopIcons, backend](RecordingPanelContext context) -> std::unique_ptr<RecordingPanel> {
        ui::recording::RecordingPanelServices services =
            ui::recording::RecordingPanelServices::standard(context.appState, platform);
        services.desktopIcons = desktopIcons;
        if (backend == CaptureBackend::wayland) {
          services.wayland =
              ui::recording::RecordingPanelServices::Wayland{WaylandCapturePlatform::kChosenWindowID};
          if (auto* compositor = dynamic_cast<WaylandCapturePlatform*>(&platform)) {
            // The compositor's outputs in the display menu, in place of XWayland's screens.
            services.displays = &compositor->displayManager();
            services.watchChoiceNotices = [compositor](std::function<void(const std::string&)> notice) {
              compositor->setChoiceNotice(std::move(notice));
            };
          }
        }
#ifdef KORVANE_HAVE_LIVEKIT
        services.roomClient = std::make_shared<room::LoadedRoomClient>();
#endif
        services.iosDevices = [] { return AttachedDevices::shared().devices(); };
        services.watchIOSDevices = [](std::function<void()> changed) {
          QObject::connect(&AttachedDevices::shared(), &AttachedDevices::changed, &AttachedDevices::shared(),
                           std::move(changed));
        };
        return std::make_unique<PanelAdapter>(std::move(context), std::move(services));
      };
}

TeleprompterFactory standardTeleprompter(CaptureBackend backend) {
  return [backend](AppState&) -> QWidget* {
    static ui::recording::TeleprompterWindowController teleprompter(WindowManager::shared(),
                                                                    backend == CaptureBackend::wayland);
    teleprompter.showTeleprompter();
    return teleprompter.panel();
  };
}

}  // namespace korvane::app
