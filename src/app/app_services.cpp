#include "app/app_services.h"

#include <QApplication>
#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>

#include <system_error>

#include "app/attached_devices.h"
#include "app/editor_parts.h"
#include "app/recording_panel_adapter.h"
#include "capture/app_state.h"
#include "capture/capture_backend.h"
#include "capture/desktop_icon_hider.h"
#include "capture/recording_engine.h"
#include "capture/session_folders.h"
#include "platform/desktop/desktop_icons.h"
#include "platform/desktop/file_manager.h"
#include "platform/wayland/wayland_capability_checks.h"
#include "platform/wayland/wayland_capture_platform.h"
#include "platform/x11/capability_checks.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_capture_platform.h"
#include "tts/model_store.h"

namespace fs = std::filesystem;

namespace korvane::app {

std::int64_t FolderModelStore::installedBytes() const {
  return store_.installedBytes();
}

void FolderModelStore::deleteModel() {
  store_.deleteModels();
}

const fs::path& FolderModelStore::installDirectory() const {
  return store_.installDirectory();
}

fs::path installedGuide(const fs::path& program) {
  for (const fs::path& file :
       {program.parent_path() / "share" / "doc" / "korvane" / "README.md", program / "README.md"}) {
    std::error_code error;
    if (fs::is_regular_file(file, error)) return file;
  }
  return {};
}

namespace {

// The capture backend of this run: chosen once, at start-up.
CaptureBackend sessionCaptureBackend() {
  static const CaptureBackend backend = captureBackendAtStartup();
  return backend;
}

// The capture platform every recording of the process uses.
CapturePlatform& capturePlatform() {
  if (sessionCaptureBackend() == CaptureBackend::wayland) {
    static WaylandCapturePlatform platform([] {
      WaylandCapturePlatform::Options options;
      options.iosDevices = AttachedDevices::standardSource();
      return options;
    }());
    return platform;
  }
  static X11CapturePlatform platform(DisplayManager::shared(), WindowManager::shared(), [] {
    X11CapturePlatform::Options options;
    options.iosDevices = AttachedDevices::standardSource();
    return options;
  }());
  return platform;
}

// Hides the desktop's icons during recordings; shows icons an earlier run left hidden.
DesktopIconHider& desktopIconHider() {
  static QSettings settings;
  static DesktopIconHider hider(desktopIconBackend(), settings);
  return hider;
}

}  // namespace

AppServices AppServices::standard() {
  AppServices services;
  services.chooseFile = [](const FileRequest& request) -> std::optional<fs::path> {
    const QString movies = dialogStartFolder(QStandardPaths::MoviesLocation);
    if (request.kind == FileRequest::Kind::openFolder) {
      const QString folder = QFileDialog::getExistingDirectory(nullptr, request.message, movies);
      if (folder.isEmpty()) return std::nullopt;
      return fs::path(folder.toStdString());
    }
    QString file = QFileDialog::getSaveFileName(nullptr, request.message, movies + "/" + request.proposedName,
                                                "Korvane project (*.korvane)");
    if (file.isEmpty()) return std::nullopt;
    if (!file.endsWith(".korvane")) file += ".korvane";
    return fs::path(file.toStdString());
  };
  services.revealInFileManager = [](const fs::path& item, RevealFailed failed) {
    korvane::revealInFileManager(item, std::move(failed));
  };
  services.openFile = [](const fs::path& file, std::function<void(const QString&)> failed) {
    openFileWithDesktop(file, [failed = std::move(failed)](const QString& error) {
      if (!error.isEmpty() && failed) failed(error);
    });
  };
  services.beep = [] { QApplication::beep(); };
  services.now = [] { return QDateTime::currentDateTime(); };
  services.quitApplication = [] { QCoreApplication::quit(); };
  services.workingFolder = temporaryRecordingsDirectory();
  services.guide = installedGuide(QCoreApplication::applicationDirPath().toStdString());
  services.captureBackend = sessionCaptureBackend();
  services.capabilities = services.captureBackend == CaptureBackend::wayland ? waylandCapabilityChecks()
                                                                             : linuxCapabilityChecks();
  // The welcome window shows before the display, the sound server and the cameras have answered.
  services.capabilities.inBackground = true;
  services.modelStore = std::make_shared<FolderModelStore>(tts::ModelStore::shared());
  services.makeRecordingEngine = [](AppState& state) {
    return std::make_unique<RecordingEngine>(state, capturePlatform());
  };
  services.recordingPanel =
      standardRecordingPanel(capturePlatform(), &desktopIconHider(), services.captureBackend);
  services.teleprompter = standardTeleprompter(services.captureBackend);
  services.atTermination = [] {
    if (desktopIconHider().isHidden()) desktopIconHider().setHidden(false);
  };
  services.editorServices = standardEditorServices();
  services.editorParts = standardEditorParts();
  return services;
}

}  // namespace korvane::app
