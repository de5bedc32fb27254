// The room recording for the screenshot tour: a call of three on the scripted room client,
// its dialog, and the editor on what it recorded.

#include "screenshots/screenshots_room.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "editor/editor_state.h"
#include "room/fake_room_client.h"
#include "room/room_controller.h"
#include "screenshots/screenshot_support.h"
#include "ui/room/connection_dialog.h"

namespace korvane::screenshots {

namespace fs = std::filesystem;
using room::TrackKind;
using room::TrackSource;

namespace {

// A shared slide, as a screen share shows it.
QImage slide(int index) {
  QImage image(1280, 720, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), QColor(248, 248, 250));
  p.fillRect(QRect(0, 0, 1280, 96), QColor(36, 52, 96));
  QFont heading("DejaVu Sans");
  heading.setPixelSize(44);
  heading.setBold(true);
  p.setFont(heading);
  p.setPen(Qt::white);
  p.drawText(QRect(56, 0, 1100, 96), Qt::AlignVCenter, "Q3 Roadmap: Recording & Editing");
  QFont body("DejaVu Sans");
  body.setPixelSize(30);
  p.setFont(body);
  p.setPen(QColor(40, 44, 52));
  const char* points[] = {"Room recording from LiveKit calls", "Per-participant tracks in the editor",
                          "Automatic ducking under narration", "Export to MP4, GIF and Final Cut Pro"};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(QColor(10, 132, 255));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(80, 176 + i * 72), 8, 8);
    p.setPen(QColor(40, 44, 52));
    p.drawText(110, 188 + i * 72, points[i]);
  }
  // A bar chart that grows.
  const double grow = std::min(1.0, index / 40.0);
  const int heights[] = {120, 180, 150, 230};
  for (int i = 0; i < 4; ++i) {
    const int h = int(heights[i] * grow);
    p.fillRect(QRect(820 + i * 90, 640 - h, 60, h), QColor::fromHsv(210 + i * 12, 170, 230));
  }
  p.setPen(QColor(150, 150, 160));
  p.drawLine(800, 641, 1200, 641);
  return image;
}

// A person on a camera.
QImage face(int index) {
  QImage image(640, 360, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient wall(0, 0, 0, 360);
  wall.setColorAt(0, QColor(196, 170, 140));
  wall.setColorAt(1, QColor(120, 96, 80));
  p.fillRect(image.rect(), wall);
  const double sway = 8 * std::sin(index * 0.12);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 110, 90));
  p.drawEllipse(QPointF(320 + sway, 400), 170, 120);
  p.setBrush(QColor(224, 180, 150));
  p.drawEllipse(QPointF(320 + sway, 170), 70, 86);
  p.setBrush(QColor(50, 36, 30));
  p.drawChord(QRectF(246 + sway, 76, 148, 120), 0, 180 * 16);
  return image;
}

void deliver(room::FakeVideoTrack& track, const QImage& image) {
  track.deliver(
      media::ImageView::bgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine())));
}

}  // namespace

void shootRoomRecording(const fs::path& folder, const ui::EditorWindowController::Options& options,
                        const std::function<void(QWidget*, const char*)>& shoot) {
  auto client = std::make_shared<room::FakeRoomClient>();
  std::shared_ptr<room::FakeParticipant> jonas, maya;
  int roomsMade = 0;
  client->prepareRoom = [&](room::FakeRoom& r) {
    // The first join is refused as a LiveKit server refuses a token signed with another key.
    if (roomsMade++ == 0) {
      r.joinError =
          "The server refused to let Korvane join the room (HTTP 401): invalid token: signature is invalid";
      return;
    }
    r.roomName = "weekly-product-sync";
    jonas = r.addParticipant("PA_jonas", "jonas", "Jonas Okafor");
    jonas->publish("TR_screen", TrackKind::video, TrackSource::screenShareVideo)->subscribe();
    jonas->publish("TR_jonas_mic", TrackKind::audio, TrackSource::microphone)->subscribe();
    jonas->publish("TR_screen_audio", TrackKind::audio, TrackSource::screenShareAudio)->subscribe();
    maya = r.addParticipant("PA_maya", "maya.lindqvist", "Maya Lindqvist");
    maya->publish("TR_maya_cam", TrackKind::video, TrackSource::camera)->subscribe();
    maya->publish("TR_maya_mic", TrackKind::audio, TrackSource::microphone)->subscribe();
    r.addParticipant("PA_priya", "priya", "Priya Raman");
  };
  room::LiveKitRoomController::Options controllerOptions;
  controllerOptions.client = client;
  controllerOptions.newSessionDirectory = [folder] {
    const fs::path session = folder / "recording-2025-03-04_15-07-30";
    fs::create_directories(session);
    return session;
  };
  controllerOptions.log = [](const std::string&) {};
  room::LiveKitRoomController controller(controllerOptions);

  QSettings settings(QString::fromStdString((folder / "room-settings.ini").string()), QSettings::IniFormat);
  ui::room::ConnectionDialogServices services;
  services.settings = &settings;
  services.revealInFileManager = [](const fs::path&, const auto&) {};
  ui::room::LiveKitConnectionDialog dialog(controller, services);
  dialog.move(120, 90);
  dialog.show();

  // An unencrypted address of another machine is refused before anything is sent.
  dialog.urlField()->setText("ws://rooms.example.com:7880");
  dialog.tokenField()->setPlainText(
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ2aWRlbyI6eyJyb29tSm9pbiI6dHJ1ZSwicm9vbSI6IndlZWtseSJ9fQ."
      "c2lnbmF0dXJl");
  dialog.connectButton()->click();
  shoot(&dialog, "room-dialog-connect");

  dialog.urlField()->setText("wss://rooms.example.com");
  dialog.connectButton()->click();
  if (!waitFor([&] { return controller.connection().is(room::ConnectionState::Kind::failed); }, 60000))
    fail("the first join was not refused");
  shoot(&dialog, "room-dialog-refused");
  dialog.connectButton()->click();
  if (!waitFor([&] { return controller.connection().is(room::ConnectionState::Kind::connected); }, 60000))
    fail("the room did not connect");
  controller.startRecording();
  if (!controller.isRecording()) fail("the room recording did not start");

  auto screen = jonas->publication("TR_screen")->videoTrack();
  auto camera = maya->publication("TR_maya_cam")->videoTrack();
  auto jonasMic = jonas->publication("TR_jonas_mic")->audioTrack();
  auto shared = jonas->publication("TR_screen_audio")->audioTrack();
  auto mayaMic = maya->publication("TR_maya_mic")->audioTrack();
  QElapsedTimer clock;
  clock.start();
  int pictures = 0;
  qint64 blocks = 0;
  const auto run = [&](qint64 untilMs) {
    while (clock.elapsed() < untilMs) {
      const qint64 now = clock.elapsed();
      for (; pictures * 40 <= now; ++pictures) {
        deliver(*screen, slide(pictures));
        deliver(*camera, face(pictures));
      }
      for (; blocks * 10 <= now; ++blocks) {
        // Speech-like bursts: Jonas talks first, Maya answers.
        const double t = blocks / 100.0;
        const double jonasLevel = t < 1.6 ? 0.45 * std::abs(std::sin(t * 7.0)) : 0.02;
        const double mayaLevel = t >= 1.6 ? 0.4 * std::abs(std::sin(t * 6.0)) : 0.0;
        jonasMic->deliverSine(48000, 1, 480, 180, jonasLevel);
        mayaMic->deliverSine(48000, 1, 480, 240, mayaLevel);
        shared->deliverSine(48000, 2, 480, 330, 0.15);
      }
      spin(5);
    }
  };
  run(2400);
  shoot(&dialog, "room-dialog-recording");
  run(clock.elapsed() + 800);
  controller.stopRecording();
  if (!waitFor([&] { return !controller.isRecording() && !controller.isFinishing(); }, 60000))
    fail("the room recording did not finish");
  const fs::path session = *controller.sessionDirectory();
  dialog.close();

  ui::EditorWindowController editor(session, options);
  if (!waitFor([&] { return editor.editorState().isOpen(); }, 60000)) fail("the room recording did not open");
  editor.showWindow();
  QWidget* window = editor.window();
  window->resize(1440, 900);
  window->move(40, 40);
  window->raise();
  // The timeline tall enough for the music lanes of the room's other sound tracks, and wide.
  if (auto* split = window->findChild<QSplitter*>("editorVerticalSplit")) {
    const QList<int> sizes = split->sizes();
    split->setSizes({sizes.value(0) + sizes.value(1) - 400, 400});
  }
  editor.viewState().setTimelineZoom(3.0);
  editor.editorState().seek(1.2);
  shoot(window, "room-recording-editor");
  editor.editorState().setHasUnsavedChanges(false);
  editor.closeWindow();
}

}  // namespace korvane::screenshots
