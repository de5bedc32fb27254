// The recording controls for the screenshot tour: the panel on a painted desktop with its
// webcam preview (a generated camera), the camera menu, the area selection, the window
// picker and the teleprompter.

#include "screenshots/screenshots_recording.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "capture/app_state.h"
#include "platform/camera/webcam.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/x11_capture_platform.h"
#include "screenshots/screenshot_support.h"
#include "ui/recording/area_selection.h"
#include "ui/recording/panel_windows.h"
#include "ui/recording/recording_panel.h"
#include "ui/recording/teleprompter.h"
#include "ui/recording/window_picker.h"

namespace korvane::screenshots {

namespace {

using namespace korvane::ui::recording;

void save(const QPixmap& picture, const QString& out, const char* name) {
  const QString file = out + "/" + name + ".png";
  if (!picture.save(file)) {
    std::fprintf(stderr, "korvane-screenshots: cannot write %s\n", file.toUtf8().constData());
    std::exit(1);
  }
  std::printf("korvane-screenshots: %s\n", file.toUtf8().constData());
}

QPixmap grabScreen(const QRect& area) {
  spin(400);
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// Two application windows on a wallpaper, standing for someone's desktop.
class Desktop : public QWidget {
 public:
  static inline const QRect kEditor{180, 160, 900, 560};
  static inline const QRect kBrowser{1000, 300, 720, 520};

  Desktop() : QWidget(nullptr, Qt::FramelessWindowHint) {
    setGeometry(QGuiApplication::primaryScreen()->geometry());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width(), height());
    sky.setColorAt(0, QColor(58, 96, 160));
    sky.setColorAt(0.5, QColor(120, 80, 150));
    sky.setColorAt(1, QColor(230, 140, 110));
    p.fillRect(rect(), sky);
    window(p, kBrowser, "Browser — Release notes", QColor(245, 245, 247), QColor(60, 60, 70));
    window(p, kEditor, "Editor — main.cpp", QColor(30, 31, 36), QColor(200, 200, 210));
  }

 private:
  static void window(QPainter& p, const QRect& r, const QString& title, QColor body, QColor ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(r.translated(0, 6), 10, 10);
    p.setBrush(body);
    p.drawRoundedRect(r, 10, 10);
    p.setBrush(body.darker(115));
    p.drawRoundedRect(QRect(r.x(), r.y(), r.width(), 32), 10, 10);
    for (int i = 0; i < 3; ++i) {
      p.setBrush(QColor::fromHsv(i * 45, 190, 235));
      p.drawEllipse(QPointF(r.x() + 18 + i * 20, r.y() + 16), 6, 6);
    }
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(r.x(), r.y(), r.width(), 32), Qt::AlignCenter, title);
    font.setFamily("DejaVu Sans Mono");
    p.setFont(font);
    for (int line = 0; line * 26 + 70 < r.height() - 10; ++line) {
      p.setPen(QColor::fromHsv((line * 37) % 360, 90, body.lightness() > 128 ? 120 : 220));
      p.drawText(r.x() + 24, r.y() + 70 + line * 26,
                 QString("line %1: %2").arg(line + 1).arg(QString(12 + line % 7 * 4, 'x')));
    }
  }
};

void send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace

void shootRecordingControls(const QString& out) {
  QTemporaryDir work;
  QSettings settings(work.filePath("recording.ini"), QSettings::IniFormat);
  settings.setValue("lastWebcamEnabled", true);
  settings.setValue("lastWebcamDeviceID", "studio-camera");

  Desktop desktop;
  desktop.show();
  AppState state;
  WindowManager& registry = WindowManager::shared();
  DisplayManager& displays = DisplayManager::shared();
  X11CapturePlatform platform(displays, registry);
  RecordingPanelServices services;
  services.appState = &state;
  services.platform = &platform;
  services.displays = &displays;
  services.windows = &registry;
  services.settings = &settings;
  services.microphones = [] {
    return std::vector<AudioDeviceInfo>{{"builtin", "Built-in Microphone", 1, 48000, 1},
                                        {"usb", "USB Podcast Microphone", 2, 48000, 1}};
  };
  services.cameras = std::make_shared<camera::GeneratedCameraDirectory>(std::vector<camera::CameraDevice>{
      camera::GeneratedCameraDirectory::testPattern("studio-camera", "Studio Camera", 640, 480, 30)});
  services.log = [](const std::string&) {};
  const std::vector<WindowUnderCursor> windows = {
      {2, "main.cpp", "Editor",
       RectD{double(Desktop::kEditor.x()), double(Desktop::kEditor.y()), double(Desktop::kEditor.width()),
             double(Desktop::kEditor.height())}},
      {3, "Release notes", "Browser",
       RectD{double(Desktop::kBrowser.x()), double(Desktop::kBrowser.y()), double(Desktop::kBrowser.width()),
             double(Desktop::kBrowser.height())}}};
  services.pickableWindows = [windows] { return windows; };

  HUDWindowController hud(services);
  hud.showWindow();
  state.setSelectedSourceName("Editor — main.cpp");
  spin(1200);  // the webcam preview has its first pictures
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  save(grabScreen(screen), out, "recording-panel");

  QToolButton* cameraMenu = hud.content()->cameraMenuButton();
  QMenu* menu = cameraMenu->menu();
  menu->popup(cameraMenu->mapToGlobal(QPoint(0, cameraMenu->height())));
  const QRect panel = hud.window()->frameGeometry();
  save(grabScreen(QRect(panel.x() - 40, 0, panel.width() + 80, 420)), out, "recording-camera-menu");
  menu->hide();
  state.cameraPreview().close();
  spin(400);  // both are gone from the screen the area selection shows

  hud.content()->chooseMode(CaptureMode::area);
  spin(300);
  if (AreaSelectionController* area = hud.content()->areaSelector()) {
    AreaSelectionView* view = area->overlays().front();
    send(view, QEvent::MouseButtonPress, QPoint(420, 260), Qt::LeftButton);
    send(view, QEvent::MouseMove, QPoint(1240, 720), Qt::LeftButton);
    save(grabScreen(screen), out, "area-selection");
    area->cancel();
  }
  spin(700);

  hud.content()->chooseMode(CaptureMode::window);
  spin(300);
  if (WindowPickerController* picker = hud.content()->windowPicker()) {
    picker->updateHighlightForAllOverlays(Desktop::kEditor.center());
    for (WindowPickerView* view : picker->overlays()) view->repaint();
    save(grabScreen(screen), out, "window-picker");
    picker->cancel();
  }
  spin(700);
  hud.close();

  // On Wayland: the panel says what it cannot record there; Window asks the desktop's prompt.
  {
    RecordingPanelServices wayland = services;
    wayland.wayland = RecordingPanelServices::Wayland{0xFFFFFFFE};
    HUDWindowController waylandHud(wayland);
    waylandHud.showWindow();
    waylandHud.content()->chooseMode(CaptureMode::window);
    spin(600);
    save(grabScreen(screen), out, "recording-panel-wayland");
    waylandHud.close();
    state.cameraPreview().close();
    spin(400);
  }

  TeleprompterWindowController teleprompter(registry);
  teleprompter.showTeleprompter();
  teleprompter.panel()->move(200, 200);
  teleprompter.view()->scroll().setOffset(40);
  teleprompter.view()->scroll().play();
  spin(500);
  const QRect frame = teleprompter.panel()->frameGeometry();
  save(grabScreen(frame.adjusted(-20, -20, 20, 20)), out, "teleprompter");
  teleprompter.view()->scroll().pause();
  teleprompter.panel()->hide();
  desktop.hide();
}

}  // namespace korvane::screenshots
