#include "app/recording_panel_adapter.h"

#include <QEventLoop>
#include <QTimer>

#include "app/attached_devices.h"
#include "capture/app_state.h"
#include "platform/x11/window_manager.h"
#include "ui/recording/panel_windows.h"
#include "ui/recording/recording_panel.h"
#include "ui/recording/teleprompter.h"

namespace korvane::app {

using ui::recording::HUDContentView;
using ui::recording::HUDWindowController;

PanelAdapter::PanelAdapter(RecordingPanelContext context, ui::recording::RecordingPanelServices services)
    : context_(std::move(context)), hud_(std::make_unique<HUDWindowController>(std::move(services))) {
  connect(hud_->content(), &HUDContentView::recordingFinished, this, [this](const QString& folder) {
    if (finishingForQuit_ || !context_.openEditor) return;
    context_.openEditor(folder.toStdString());
  });
  connect(hud_->content(), &HUDContentView::quitRequested, this, [this] {
    if (!finishingForQuit_ && context_.requestQuit) context_.requestQuit();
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
  if (!content->isBusy()) return;
  finishingForQuit_ = true;
  if (context_.appState.isRecording()) content->stopRecording();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!content->isBusy()) loop.quit();
  });
  poll.start(20);
  if (content->isBusy()) loop.exec();
  finishingForQuit_ = false;
}

RecordingPanelFactory standardRecordingPanel(CapturePlatform& platform, DesktopIconHider* desktopIcons) {
  return [&platform, desktopIcons](RecordingPanelContext context) -> std::unique_ptr<RecordingPanel> {
    ui::recording::RecordingPanelServices services =
        ui::recording::RecordingPanelServices::standard(context.appState, platform);
    services.desktopIcons = desktopIcons;
    services.iosDevices = [] { return AttachedDevices::shared().devices(); };
    services.watchIOSDevices = [](std::function<void()> changed) {
      QObject::connect(&AttachedDevices::shared(), &AttachedDevices::changed, &AttachedDevices::shared(),
                       std::move(changed));
    };
    return std::make_unique<PanelAdapter>(std::move(context), std::move(services));
  };
}

TeleprompterFactory standardTeleprompter() {
  return [](AppState&) -> QWidget* {
    static ui::recording::TeleprompterWindowController teleprompter(WindowManager::shared());
    teleprompter.showTeleprompter();
    return teleprompter.panel();
  };
}

}  // namespace korvane::app
