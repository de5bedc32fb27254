// The application's own windows for the screenshot tour.

#include "screenshots/screenshots_app.h"

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/app_windows.h"
#include "app/application.h"
#include "app/onboarding_window.h"
#include "app/projects.h"
#include "app/recording_panel_adapter.h"
#include "app/settings_window.h"
#include "capture/permission_manager.h"
#include "platform/media/movie_writer.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_capture_platform.h"
#include "screenshots/screenshot_support.h"

namespace korvane::app {

namespace {

using screenshots::waitFor;

class SampleModel : public ModelStore {
 public:
  std::int64_t installedBytes() const override { return 1'234'567'890; }
  void deleteModel() override {}
};

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A short grey movie: the import probes the bundle's screen movie for its video.
void writeScreenMovie(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  media::WriterSettings settings;
  settings.container = media::Container::mp4;
  media::VideoEncoding video;
  video.width = 64;
  video.height = 36;
  video.frameRate = 30;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(file, settings);
  if (!writer) return;
  QImage image(64, 36, QImage::Format_ARGB32);
  image.fill(QColor(90, 90, 90));
  const auto view =
      media::ImageView::bgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
  for (int i = 0; i < 3; ++i)
    if (!writer->appendVideo(view, media::MediaTime::fromSeconds(i / 30.0)).ok()) return;
  (void)writer->finish();
}

// A Screen Studio bundle with a little of everything the import report lists, and two items
// the copy leaves out.
std::filesystem::path writeSampleBundle(const std::filesystem::path& folder) {
  const std::filesystem::path bundle = folder / "Product Demo.screenstudio";
  writeText(bundle / "project.json", R"({"json": {"name": "Product Demo", "config": {
      "backgroundType": "system", "backgroundSystemName": "macOS Sonoma",
      "backgroundGradient": {"stops": [{"color": "#1E3A8A", "at": 0}, {"color": "#9333EA", "at": 1}]},
      "backgroundPaddingRatio": 8, "windowBorderRadius": 24, "shadowIntensity": 0.6, "shadowBlur": 30,
      "defaultOutputAspectRatio": {"x": 16, "y": 9}, "cursorSize": 1.5, "cameraSize": 0.3, "mirrorCamera": true},
    "scenes": [
      {"zoomRanges": [{"zoom": 2, "startTime": 1000, "endTime": 4000, "type": "follow-click-groups"},
                      {"zoom": 1.5, "startTime": 6000, "endTime": 8000}],
       "masks": [{"type": "sensitive-data", "startTime": 2000, "endTime": 5000,
                  "bounds": [{"x": 192, "y": 108, "width": 384, "height": 216}]}],
       "layouts": [{"type": "picture-in-picture", "startTime": 0, "endTime": 3000,
                    "cameraPositionPoint": {"x": 0.1, "y": 0.1}}],
       "slices": [{"timeScale": 1.5}]},
      {"zoomRanges": [{"zoom": 2, "startTime": 9000, "endTime": 11000}]}]}})");
  const std::filesystem::path recording = bundle / "recording";
  writeScreenMovie(recording / "channel-2-display-0.mp4");
  writeText(recording / "metadata.json", R"({"recorders": [{"id": "channel-2-display", "type": "display",
      "sessions": [{"bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}]}]})");
  std::error_code ignored;
  std::filesystem::create_symlink(folder / "elsewhere.mp4", recording / "shared-camera.mp4", ignored);
  ::mkfifo((recording / "live.pipe").c_str(), 0600);
  return bundle;
}

}  // namespace

void shootApplicationWindows(const std::function<void(QWidget*, const char*)>& shoot) {
  QSettings().remove(kOnboardingCompletedKey);
  AppServices services;
  services.recoverAtStart = false;
  services.useSystemTray = false;
  services.capabilities.screenRecording = [] { return true; };
  services.capabilities.accessibility = [] { return true; };
  services.capabilities.microphone = [] { return true; };
  services.capabilities.camera = [] { return false; };
  services.capabilities.speechRecognition = [] { return false; };
  services.modelStore = std::make_shared<SampleModel>();
  QTemporaryDir scratch;
  const std::filesystem::path bundle = writeSampleBundle(scratch.path().toStdString());
  services.workingFolder = std::filesystem::path(scratch.path().toStdString()) / "InProgress";
  services.quitApplication = [] {};
  services.chooseFile = [bundle](const FileRequest&) { return std::optional<std::filesystem::path>(bundle); };
  Application application(std::move(services));
  application.start();

  if (QWidget* welcome = application.onboardingWindow()) shoot(welcome, "welcome");
  application.showSettings();
  shoot(application.settingsWindow(), "settings-storage");
  application.settingsWindow()->tabs()->setCurrentIndex(1);
  shoot(application.settingsWindow(), "settings-recording");
  application.settingsWindow()->close();
  application.showAbout();
  shoot(application.aboutWindow(), "about");
  application.aboutWindow()->close();
  application.importProject();
  waitFor([&] { return application.importReportWindow() != nullptr; });
  if (QWidget* report = application.importReportWindow()) {
    shoot(report, "import-report");
    // The end of the lists: what is not supported and what was not copied.
    if (auto* lists = report->findChild<QScrollArea*>("lists")) {
      lists->verticalScrollBar()->setValue(lists->verticalScrollBar()->maximum());
      shoot(report, "import-report-end");
    }
  }
  application.dismissImportReport();
  if (application.onboardingWindow()) application.onboardingWindow()->close();

  // The welcome on Wayland, where the desktop's portal shares the screen and clicks and
  // keystrokes cannot be recorded.
  CapabilityChecks wayland;
  wayland.screenRecording = [] { return false; };
  wayland.accessibility = [] { return false; };
  wayland.microphone = [] { return true; };
  wayland.camera = [] { return false; };
  wayland.speechRecognition = [] { return false; };
  PermissionManager permissions(wayland);
  OnboardingWindow welcome(
      permissions, [] {}, {}, {}, nullptr, CaptureBackend::wayland);
  welcome.show();
  waitFor([&] { return welcome.isVisible(); });
  shoot(&welcome, "welcome-wayland");
  welcome.hide();
}

void shootPanelMenu(const QString& out) {
  QTemporaryDir scratch;
  const std::filesystem::path root = scratch.path().toStdString();
  // Two projects saved before, for Open Recent.
  QStringList recent;
  for (const char* name : {"Product Demo.korvane", "Onboarding Walkthrough.korvane"}) {
    writeText(root / name / "recording" / "channel-2-display-0.mov", "movie");
    recent << QString::fromStdString((root / name).string());
  }
  QSettings().setValue(kRecentProjectsKey, recent);
  QSettings().setValue(kOnboardingCompletedKey, true);

  X11CapturePlatform platform(DisplayManager::shared(), WindowManager::shared());
  AppServices services;
  services.recoverAtStart = false;
  services.useSystemTray = false;
  services.workingFolder = root / "InProgress";
  services.quitApplication = [] {};
  services.recordingPanel = standardRecordingPanel(platform, nullptr);
  Application application(std::move(services));
  application.start();
  QWidget* panel = application.recordingPanelWindow();
  auto* button = panel ? panel->findChild<QToolButton*>("applicationMenuButton") : nullptr;
  if (!button || !button->menu()) {
    std::fprintf(stderr, "korvane-screenshots: the panel has no menu button\n");
    std::exit(1);
  }
  waitFor([&] { return panel->isVisible(); });
  // Reached from the keyboard, as Tab reaches it: the button shows its focus under the menu.
  panel->activateWindow();
  waitFor([&] { return panel->isActiveWindow(); }, 3000);
  button->setFocus(Qt::TabFocusReason);
  QMenu* menu = button->menu();
  menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  waitFor([&] { return menu->isVisible(); });
  // Open Recent's list beside it, as a hover opens it.
  for (QAction* item : menu->actions()) {
    if (!item->menu()) continue;
    menu->setActiveAction(item);
    const QRect row = menu->actionGeometry(item);
    QMouseEvent hover(QEvent::MouseMove, QPointF(row.center()), menu->mapToGlobal(QPointF(row.center())),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &hover);
    waitFor([&] { return item->menu()->isVisible(); }, 3000);
  }
  QEventLoop settle;
  QTimer::singleShot(400, &settle, &QEventLoop::quit);
  settle.exec();
  QRect area = panel->frameGeometry().united(menu->geometry());
  for (QAction* item : menu->actions())
    if (item->menu() && item->menu()->isVisible()) area = area.united(item->menu()->geometry());
  area = area.adjusted(-20, 0, 20, 0);
  area.setHeight(std::max(area.height() + 60, 320));
  area = area.intersected(QGuiApplication::primaryScreen()->geometry());
  const QPixmap picture =
      QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const QString file = out + "/recording-panel-menu.png";
  if (!picture.save(file)) {
    std::fprintf(stderr, "korvane-screenshots: cannot write %s\n", file.toUtf8().constData());
    std::exit(1);
  }
  std::printf("korvane-screenshots: %s\n", file.toUtf8().constData());
  menu->hide();
  QSettings().remove(kRecentProjectsKey);
}

}  // namespace korvane::app
