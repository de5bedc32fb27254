// Writes a PNG of each main view of the editor window, for people to look at:
// builds a sample project (generated screen, webcam and sound, recorded input,
// every kind of region and annotation), opens it in the real window on the
// display it is given and grabs the screen.
//
//   korvane-screenshots OUT_DIR          write the PNGs
//   korvane-screenshots --check OUT_DIR  check that each PNG is there and not blank

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLinearGradient>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <vector>

#include "app/editor_parts.h"
#include "app/main_menu.h"
#include "model/telemetry.h"
#include "platform/media/movie_writer.h"
#include "screenshots/screenshot_support.h"
#include "screenshots/screenshots_app.h"
#include "screenshots/screenshots_export.h"
#include "screenshots/screenshots_inspector.h"
#include "screenshots/screenshots_narration.h"
#include "screenshots/screenshots_recording.h"
#include "screenshots/screenshots_room.h"
#include "screenshots/screenshots_timeline.h"
#include "screenshots/screenshots_transcript.h"
#include "ui/editorwindow/app_theme.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/preview/preview_frame_widget.h"

namespace fs = std::filesystem;
using namespace korvane;
using korvane::screenshots::fail;
using korvane::screenshots::spin;
using korvane::screenshots::waitFor;

namespace {

// The views written, in order.
// clang-format off
const char* const kViews[] = {
    "editor-window",
    "editor-default-size",
    "inspector-annotation",
    "inspector-code-typing",
    "overlay-arrow",
    "overlay-image",
    "overlay-caption-keystrokes",
    "expanded-preview",
    "save-prompt",
    "music-import-failed",
    "no-video",
    "no-picture",
    "damaged-project",
    "timeline-gain",
    "recording-panel",
    "recording-panel-menu",
    "recording-panel-wayland",
    "recording-camera-menu",
    "area-selection",
    "window-picker",
    "teleprompter",
    "welcome",
    "welcome-wayland",
    "settings-storage",
    "settings-recording",
    "about",
    "import-report",
    "import-report-end",
    "inspector-image",
    "inspector-keys",
    "inspector-camera",
    "export-sheet",
    "export-save-first",
    "export-complete",
    "narration-gate",
    "narration-gate-no-models",
    "narration-download",
    "narration-form",
    "narration-progress",
    "timeline-lanes",
    "timeline-annotations",
    "timeline-annotation-menu",
    "room-dialog-connect",
    "room-dialog-refused",
    "room-dialog-recording",
    "room-recording-editor",
    "inspector-transcript",
    "inspector-transcribing",
    "transcript-sheet",
    "transcript-sheet-empty",
};
// clang-format on

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr double kSeconds = 4.0;

// A desktop with a code editor whose text appears over time, and the pointer.
QImage screenFrame(int index) {
  const double t = double(index) / kFps;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient desk(0, 0, kWidth, kHeight);
  desk.setColorAt(0, QColor(32, 54, 92));
  desk.setColorAt(1, QColor(18, 24, 40));
  p.fillRect(image.rect(), desk);
  p.fillRect(0, 0, kWidth, 26, QColor(20, 20, 24));
  p.setPen(QColor(220, 220, 225));
  QFont ui("DejaVu Sans");
  ui.setPixelSize(14);
  p.setFont(ui);
  p.drawText(16, 18, "Files   Edit   View   Build   Help");
  const QRect window(120, 70, 1040, 590);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 31, 36));
  p.drawRoundedRect(window, 10, 10);
  p.setBrush(QColor(44, 45, 52));
  p.drawRoundedRect(QRect(window.x(), window.y(), window.width(), 34), 10, 10);
  for (int i = 0; i < 3; ++i) {
    p.setBrush(QColor::fromHsv(i * 40, 200, 230));
    p.drawEllipse(QPointF(window.x() + 20 + i * 20, window.y() + 17), 6, 6);
  }
  p.setPen(QColor(200, 200, 205));
  p.drawText(window.x() + 90, window.y() + 22, "main.cpp - Korvane sample");
  QFont code("DejaVu Sans Mono");
  code.setPixelSize(18);
  p.setFont(code);
  const char* lines[] = {"#include <iostream>",
                         "",
                         "int main() {",
                         "  const int frames = 120;",
                         "  for (int i = 0; i < frames; ++i) {",
                         "    std::cout << \"frame \" << i << '\\n';",
                         "  }",
                         "  return 0;",
                         "}"};
  const QColor colours[] = {QColor(198, 120, 221), QColor(),
                            QColor(97, 175, 239),  QColor(229, 192, 123),
                            QColor(97, 175, 239),  QColor(152, 195, 121),
                            QColor(171, 178, 191), QColor(198, 120, 221),
                            QColor(171, 178, 191)};
  const int shown = std::min(9, int(t * 3) + 2);
  for (int i = 0; i < shown; ++i) {
    p.setPen(QColor(90, 95, 110));
    p.drawText(window.x() + 20, window.y() + 80 + i * 30, QString::number(i + 1));
    p.setPen(colours[i]);
    p.drawText(window.x() + 64, window.y() + 80 + i * 30, lines[i]);
  }
  // The pointer.
  const QPointF at(300 + 500 * t / kSeconds, 250 + 120 * std::sin(t * 1.7));
  QPainterPath arrow;
  arrow.moveTo(at);
  arrow.lineTo(at + QPointF(0, 22));
  arrow.lineTo(at + QPointF(6, 17));
  arrow.lineTo(at + QPointF(11, 26));
  arrow.lineTo(at + QPointF(14, 24));
  arrow.lineTo(at + QPointF(10, 16));
  arrow.lineTo(at + QPointF(17, 16));
  arrow.closeSubpath();
  p.setPen(QPen(Qt::black, 1.2));
  p.setBrush(Qt::white);
  p.drawPath(arrow);
  return image;
}

QImage webcamFrame(int index) {
  QImage image(320, 240, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient wall(0, 0, 0, 240);
  wall.setColorAt(0, QColor(120, 140, 160));
  wall.setColorAt(1, QColor(70, 80, 95));
  p.fillRect(image.rect(), wall);
  const double sway = 6 * std::sin(index * 0.15);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 70, 120));
  p.drawEllipse(QPointF(160 + sway, 270), 110, 80);
  p.setBrush(QColor(236, 196, 160));
  p.drawEllipse(QPointF(160 + sway, 120), 52, 62);
  p.setBrush(QColor(60, 40, 30));
  p.drawEllipse(QPointF(140 + sway, 112), 6, 6);
  p.drawEllipse(QPointF(180 + sway, 112), 6, 6);
  return image;
}

void writeMovie(const fs::path& file, int width, int height, const std::function<QImage(int)>& frame) {
  media::WriterSettings settings;
  settings.container = media::Container::mp4;
  media::VideoEncoding video;
  video.width = width;
  video.height = height;
  video.frameRate = kFps;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(file, settings);
  if (!writer) fail("cannot write " + file.string() + ": " + writer.error().message);
  for (int i = 0; i < int(kSeconds * kFps); ++i) {
    const QImage image = frame(i);
    const auto view =
        media::ImageView::bgra(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
    if (!writer->appendVideo(view, media::MediaTime::fromSeconds(double(i) / kFps)).ok())
      fail("video append failed");
  }
  if (!writer->finish().ok()) fail("cannot finish " + file.string());
}

void writeSound(const fs::path& file, double seconds, double hz, double level) {
  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{48000, 1, 96000};
  auto writer = media::MovieWriter::create(file, settings);
  if (!writer) fail("cannot write " + file.string());
  std::vector<float> samples(std::size_t(seconds * 48000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = double(i) / 48000;
    const double envelope = 0.5 + 0.5 * std::sin(t * 2 * std::numbers::pi * 1.5);
    samples[i] = float(level * envelope * std::sin(2 * std::numbers::pi * hz * t));
  }
  if (!writer->appendAudio(std::span<const float>(samples)).ok() || !writer->finish().ok())
    fail("cannot write " + file.string());
}

void writeTelemetry(const fs::path& recording) {
  std::vector<MouseMoveEvent> moves;
  for (int i = 0; i <= 40; ++i) {
    MouseMoveEvent m;
    m.processTimeMs = 1000 + i * 100;
    m.unixTimeMs = 1.7e12 + i * 100;
    m.x = 300 + 12.5 * i;
    m.y = 250;
    moves.push_back(m);
  }
  std::vector<MouseClickEvent> clicks;
  for (double at : {1800.0, 3400.0}) {
    MouseClickEvent c;
    c.button = "left";
    c.cursorId = "arrow";
    c.processTimeMs = at;
    c.unixTimeMs = 1.7e12 + at;
    c.x = 500;
    c.y = 300;
    clicks.push_back(c);
  }
  std::vector<KeystrokeEvent> keys;
  for (auto [at, ch, command] : {std::tuple{2200.0, "S", true}, std::tuple{2500.0, "K", true}}) {
    KeystrokeEvent k;
    k.character = ch;
    if (command) k.activeModifiers = {std::string(kModifierCommand)};
    k.processTimeMs = at;
    k.unixTimeMs = 1.7e12 + at;
    keys.push_back(k);
  }
  writeTelemetryFile(recording / MouseMoveEvent::fileName, moves);
  writeTelemetryFile(recording / MouseClickEvent::fileName, clicks);
  writeTelemetryFile(recording / KeystrokeEvent::fileName, keys);
}

void writePicture(const fs::path& file) {
  QImage image(640, 400, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 400);
  sky.setColorAt(0, QColor(255, 170, 90));
  sky.setColorAt(1, QColor(120, 60, 140));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 235, 150));
  p.drawEllipse(QPointF(430, 170), 60, 60);
  p.setBrush(QColor(40, 30, 70));
  QPainterPath hills;
  hills.moveTo(0, 400);
  hills.cubicTo(160, 240, 320, 360, 640, 260);
  hills.lineTo(640, 400);
  p.drawPath(hills);
  image.save(QString::fromStdString(file.string()));
}

void buildSampleMedia(const fs::path& package) {
  const fs::path recording = package / "recording";
  fs::create_directories(recording);
  writeMovie(recording / "channel-2-display-0.mp4", kWidth, kHeight, screenFrame);
  writeMovie(recording / "channel-4-webcam-0.mp4", 320, 240, webcamFrame);
  writeSound(recording / "channel-3-microphone-0.m4a", kSeconds, 220, 0.3);
  writeSound(recording / "channel-1-system-audio-0.m4a", kSeconds, 660, 0.1);
  writeTelemetry(recording);
  writePicture(package.parent_path() / "picture.png");
  writeSound(package.parent_path() / "music.m4a", 3.0, 330, 0.2);
}

// Every kind of region and annotation, spread over the recording.
void populate(EditorState& s, const fs::path& picture, const fs::path& music) {
  s.setProjectName("Sample recording");
  s.addZoomRegion(0.5);
  s.addTrimRegion(3.6, 3.9);
  s.addSpeedRegion(2.6, 1.5);
  s.addMicGainRegion(0.2, 1.0, 0.5);
  s.addSystemGainRegion(1.5, 2.5, 0.0);
  CameraPositionModel camera;
  camera.startTime = 1.0;
  camera.endTime = 2.5;
  camera.positionX = 0.15;
  camera.positionY = 0.8;
  s.edit([&] { s.setCameraPositions({camera}); });

  struct Item {
    EditorAnnotationType type;
    LayerParent parent;
    RectD frame;
  };
  const Item items[] = {
      {EditorAnnotationType::text, LayerParent::canvas, {0.06, 0.06, 0.32, 0.08}},
      {EditorAnnotationType::arrow, LayerParent::video, {0.50, 0.55, 0.0, 0.0}},
      {EditorAnnotationType::rectangle, LayerParent::video, {0.60, 0.20, 0.22, 0.16}},
      {EditorAnnotationType::circle, LayerParent::video, {0.12, 0.62, 0.12, 0.18}},
      {EditorAnnotationType::blur, LayerParent::video, {0.30, 0.78, 0.25, 0.10}},
      {EditorAnnotationType::spotlight, LayerParent::video, {0.70, 0.62, 0.15, 0.15}},
      {EditorAnnotationType::highlight, LayerParent::video, {0.16, 0.28, 0.30, 0.06}},
      {EditorAnnotationType::keyCombination, LayerParent::canvas, {0.62, 0.06, 0.30, 0.09}},
      {EditorAnnotationType::image, LayerParent::canvas, {0.66, 0.40, 0.28, 0.30}},
  };
  std::vector<AnnotationModel> annotations;
  int lane = 0;
  for (const Item& item : items) {
    AnnotationModel a(item.type, 0.3, 3.5, item.parent, item.frame.x, item.frame.y, item.frame.width,
                      item.frame.height);
    a.lane = lane++;
    if (item.type == EditorAnnotationType::text) a.text = "Welcome to Korvane";
    if (item.type == EditorAnnotationType::arrow) {
      a.arrowEndX = 0.14;
      a.arrowEndY = -0.12;
    }
    if (item.type == EditorAnnotationType::blur) a.showBorder = true;
    if (item.type == EditorAnnotationType::image) {
      a.imagePath = picture.string();
      a.imageCornerRadius = 12;
      a.imageShadowEnabled = true;
    }
    annotations.push_back(a);
  }
  s.edit([&] { s.setAnnotations(annotations); });
  s.addCodeTypingRegionAt(0.2);
  s.edit([&] {
    auto regions = s.codeTypingRegions();
    regions[0].x = 0.08, regions[0].y = 0.2, regions[0].width = 0.45, regions[0].height = 0.5;
    regions[0].endTime = 3.8;
    s.setCodeTypingRegions(regions);
  });
  bool imported = false;
  s.importBackgroundMusic(music, 0.5, [&](std::optional<Uuid>) { imported = true; });
  waitFor([&] { return imported; });

  TranscriptData transcript;
  TranscriptSegment segment;
  segment.text = "Here is how the sample project comes together";
  segment.startMs = 0;
  segment.endMs = 4000;
  transcript.segments = {segment};
  s.transcriptEngine().setTranscript(transcript);
  s.select(InspectorSelection{});
}

class Tour {
 public:
  explicit Tour(QString out) : out_(std::move(out)) {}

  // The window rendered with the prompts and sheets it holds open drawn over it where they stand.
  // Widgets are rendered here rather than read back from the platform's window buffers: a window
  // that has just appeared may not have been painted there yet on a loaded machine, and those
  // buffers hold one window each, never a prompt over its window.
  static QPixmap render(QWidget* window) {
    QRect area = window->geometry();
    std::vector<QWidget*> above;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top != window && top->isWindow() && top->parentWidget() == window) {
        area = area.united(top->geometry());
        above.push_back(top);
      }
    QPixmap picture(area.size());
    picture.fill(window->palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    for (QWidget* top : above) painter.drawPixmap(top->geometry().topLeft() - area.topLeft(), top->grab());
    return picture;
  }

  void shoot(QWidget* window, const char* name) {
    spin(400);
    // The live preview shows the exact frame of the newest state it was asked for.
    for (auto* preview : window->findChildren<ui::PreviewFrameWidget*>()) {
      preview::PreviewRenderer& renderer = preview->renderer();
      waitFor([&] {
        const auto frame = renderer.latestFrame();
        return frame && frame->exact && frame->request >= renderer.lastRequest();
      });
      spin(100);
    }
    const QPixmap picture = render(window);
    const QString file = out_ + "/" + name + ".png";
    if (!picture.save(file)) fail("cannot write " + file.toStdString());
    std::printf("korvane-screenshots: %s\n", file.toUtf8().constData());
  }

 private:
  QString out_;
};

int check(const QString& out) {
  int failures = 0;
  std::vector<const char*> views(std::begin(kViews), std::end(kViews));
  views.insert(views.end(), screenshots::kInspectorTabViews,
               screenshots::kInspectorTabViews + screenshots::kInspectorTabViewCount);
  for (const char* view : views) {
    const QString file = out + "/" + view + ".png";
    QImage image(file);
    if (image.isNull()) {
      std::fprintf(stderr, "missing or unreadable: %s\n", file.toUtf8().constData());
      ++failures;
      continue;
    }
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 64; y += 7)
      for (int x = 0; x < image.width() && colours.size() < 64; x += 7) colours.insert(image.pixel(x, y));
    if (image.width() < 400 || image.height() < 300 || colours.size() < 16) {
      std::fprintf(stderr, "blank: %s (%dx%d, %zu colours)\n", file.toUtf8().constData(), image.width(),
                   image.height(), colours.size());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Velmora");
  QApplication::setApplicationName("Korvane");
  const QStringList args = QApplication::arguments();
  if (args.size() == 3 && args[1] == "--check") return check(args[2]);
  if (args.size() != 2) fail("usage: korvane-screenshots [--check] OUT_DIR");
  const QString out = args[1];
  QDir().mkpath(out);
  ui::applyDarkTheme(app);

  QTemporaryDir work;
  const fs::path root = work.path().toStdString();
  // The window frames of the tour are not remembered for the user.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path());
  const fs::path package = root / "Sample.korvane";
  buildSampleMedia(package);
  fs::create_directories(root / "InProgress");

  ui::EditorWindowController::Options options;
  options.workingFolder = root / "InProgress";
  options.parts = app::standardEditorParts();
  options.services.chooseImageFile = [](const std::string&) { return std::optional<fs::path>(); };
  options.services.webcamFilterProcessor = std::make_shared<LoadedWebcamFilterProcessor>();
  screenshots::addInspectorParts(options.parts);
  ui::EditorWindowController editor(package, options);
  if (!waitFor([&] { return editor.editorState().isOpen(); })) fail("the sample project did not open");
  EditorState& s = editor.editorState();
  populate(s, root / "picture.png", root / "music.m4a");
  s.saveProject();

  editor.showWindow();
  QWidget* window = editor.window();
  window->resize(1440, 900);
  window->move(40, 40);
  Tour tour(out);

  s.seek(1.2);
  tour.shoot(window, "editor-window");

  for (const AnnotationModel& a : s.annotations()) {
    if (a.type == EditorAnnotationType::text) s.select(InspectorSelection::annotation(a.id));
  }
  tour.shoot(window, "inspector-annotation");

  s.select(InspectorSelection::codeTyping(s.codeTypingRegions().at(0).id));
  tour.shoot(window, "inspector-code-typing");

  // The timeline zoomed in, a gain region of the microphone selected.
  s.select(InspectorSelection::micGainRegion(s.micGainRegions().at(0).id));
  editor.viewState().setTimelineZoom(3.0);
  tour.shoot(window, "timeline-gain");
  editor.viewState().setTimelineZoom(1.0);
  screenshots::tourTimelineLanes(s, editor.viewState(), window,
                                 [&](const char* name) { tour.shoot(window, name); });

  screenshots::shootInspectorViews(s, [&](const char* view) { tour.shoot(window, view); });
  screenshots::shootInspectorTabs(s, window, [&](const char* view) { tour.shoot(window, view); });
  screenshots::shootTranscript(s, window, [&](QWidget* w, const char* name) { tour.shoot(w, name); });

  for (const AnnotationModel& a : s.annotations()) {
    if (a.type == EditorAnnotationType::arrow) s.select(InspectorSelection::annotation(a.id));
  }
  tour.shoot(window, "overlay-arrow");

  for (const AnnotationModel& a : s.annotations()) {
    if (a.type == EditorAnnotationType::image) s.select(InspectorSelection::annotation(a.id));
  }
  tour.shoot(window, "overlay-image");

  s.select(InspectorSelection{});
  s.edit([&] {
    s.setShowTranscript(true);
    s.setShowKeystrokes(true);
  });
  s.seek(2.6);
  tour.shoot(window, "overlay-caption-keystrokes");

  korvane::screenshots::shootExportSheet(s, window,
                                         [&](QWidget* w, const char* name) { tour.shoot(w, name); });
  korvane::screenshots::shootNarrationSheet(s, window,
                                            [&](QWidget* w, const char* name) { tour.shoot(w, name); });

  editor.viewState().setPreviewExpanded(true);
  tour.shoot(window, "expanded-preview");
  editor.viewState().setPreviewExpanded(false);

  // A change, then a close: the prompt asks.
  window->close();
  waitFor([&] { return window->findChild<QMessageBox*>("savePrompt") != nullptr; });
  tour.shoot(window, "save-prompt");
  if (auto* prompt = window->findChild<QMessageBox*>("savePrompt")) prompt->reject();
  spin(200);

  // A music file that went away before it could be copied in.
  s.importBackgroundMusic(root / "Vanished Song.mp3", 1.0);
  waitFor([&] {
    auto* alert = window->findChild<QMessageBox*>("musicImportAlert");
    return alert && alert->isVisible();
  });
  tour.shoot(window, "music-import-failed");
  if (auto* alert = window->findChild<QMessageBox*>("musicImportAlert")) alert->accept();
  spin(200);

  const fs::path empty = root / "Empty.korvane";
  fs::create_directories(empty / "recording");
  ui::EditorWindowController blank(empty, options);
  waitFor([&] { return blank.editorState().isOpen(); });
  blank.showWindow();
  blank.window()->resize(1200, 800);
  blank.window()->move(60, 60);
  blank.window()->raise();
  tour.shoot(blank.window(), "no-video");
  blank.closeWindow();

  {
    // A recording whose screen sent no picture: its sound and telemetry, opened on its sound
    // with the sentence the recording handed on.
    const fs::path soundOnly = root / "InProgress" / "recording-sound-only";
    fs::create_directories(soundOnly);
    fs::copy(package / "recording", soundOnly / "recording", fs::copy_options::recursive);
    fs::remove(soundOnly / "recording" / "channel-2-display-0.mp4");
    fs::remove(soundOnly / "recording" / "channel-4-webcam-0.mp4");
    ui::EditorWindowController heard(soundOnly, options);
    waitFor([&] { return heard.editorState().isOpen(); });
    heard.showNotice(
        "The screen sent no picture during the recording, so it was kept without a screen movie.");
    heard.showWindow();
    heard.window()->resize(1200, 800);
    heard.window()->move(60, 60);
    heard.window()->raise();
    heard.editorState().seek(1.2);
    tour.shoot(heard.window(), "no-picture");
    heard.closeWindow();
  }

  {
    // A new recording with a few edits, at the size a new window opens with (under the
    // application's menu bar): every lane of the timeline in view.
    const fs::path fresh = root / "Fresh.korvane";
    fs::create_directories(fresh);
    fs::copy(package / "recording", fresh / "recording", fs::copy_options::recursive);
    fs::remove(fresh / "recording" / "channel-4-webcam-0.mp4");
    ui::EditorWindowController recorded(fresh, options);
    waitFor([&] { return recorded.editorState().isOpen(); });
    EditorState& r = recorded.editorState();
    r.addZoomRegion(0.5);
    r.addSpeedRegion(2.6, 1.5);
    r.addTrimRegion(3.6, 3.9);
    r.addAnnotation(EditorAnnotationType::text, 1.0);
    r.select(InspectorSelection{});
    recorded.showWindow();
    auto* menus = new QMenuBar(recorded.window());
    for (const QString& title : app::MainMenu::menuTitles()) menus->addMenu(title);
    recorded.window()->setMenuBar(menus);
    recorded.window()->resize(1200, 800);
    recorded.window()->move(60, 60);
    r.seek(1.2);
    tour.shoot(recorded.window(), "editor-default-size");
    r.setHasUnsavedChanges(false);
    recorded.closeWindow();
  }

  // A project whose file was damaged after its last save, with a good version in its history.
  const fs::path damaged = root / "Damaged.korvane";
  fs::create_directories(damaged / "history");
  fs::copy(package / "recording", damaged / "recording", fs::copy_options::recursive);
  fs::copy_file(package / "project.json", damaged / "history" / "project-2025-03-04T15-07-30.json");
  std::ofstream(damaged / "project.json") << "{\"zoomRegions\": [{\"startTime\": 1.5, \"endT";
  ui::EditorWindowController broken(damaged, options);
  waitFor([&] { return broken.editorState().isOpen(); });
  broken.showWindow();
  broken.window()->resize(1200, 800);
  broken.window()->move(60, 60);
  waitFor([&] { return broken.window()->findChild<QMessageBox*>("loadProblemAlert") != nullptr; });
  tour.shoot(broken.window(), "damaged-project");
  if (auto* alert = broken.window()->findChild<QMessageBox*>("loadProblemAlert")) alert->close();
  broken.closeWindow();
  editor.editorState().setHasUnsavedChanges(false);
  editor.closeWindow();
  fs::create_directories(root / "RoomRecordings");
  screenshots::shootRoomRecording(root / "RoomRecordings", options,
                                  [&](QWidget* w, const char* name) { tour.shoot(w, name); });
  screenshots::shootRecordingControls(out);
  app::shootPanelMenu(out);
  app::shootApplicationWindows([&](QWidget* window, const char* name) { tour.shoot(window, name); });
  return 0;
}
