// korvane-preview: the preview picture fitted into the window on black, or the
// message for a package without one.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"
#include "thumbnailer/preview_fixtures.h"
#include "thumbnailer/preview_window.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

QImage paintedPreview(const QImage& picture, QSize area) {
  QImage canvas(area, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  thumbnailer::paintPreview(painter, QRect(QPoint(0, 0), area), picture);
  return canvas;
}

TEST(PreviewWindow, FitsThePictureOnBlack) {
  const QImage picture = test::quartersPicture(1280, 720);
  // A taller area: the picture fills the width, black above and below.
  QImage taller = paintedPreview(picture, QSize(800, 800));
  EXPECT_EQ(taller.pixelColor(400, 10), QColor(Qt::black));
  EXPECT_EQ(taller.pixelColor(400, 790), QColor(Qt::black));
  EXPECT_EQ(taller.pixelColor(2, 400 - 100),
            test::kQuarterColours[0]);  // picture from x = 0: 800 × 450 at y = 175
  EXPECT_EQ(taller.pixelColor(797, 400 + 100), test::kQuarterColours[3]);
  EXPECT_EQ(taller.pixelColor(400, 173), QColor(Qt::black));
  EXPECT_NE(taller.pixelColor(400, 177), QColor(Qt::black));
  // A wider area: the picture fills the height, black beside it.
  QImage wider = paintedPreview(picture, QSize(1600, 450));
  EXPECT_EQ(wider.pixelColor(10, 225), QColor(Qt::black));
  EXPECT_EQ(wider.pixelColor(1590, 225), QColor(Qt::black));
  EXPECT_EQ(wider.pixelColor(400 + 2, 2), test::kQuarterColours[0]);  // 800 × 450 at x = 400
  EXPECT_EQ(wider.pixelColor(1200 - 3, 447), test::kQuarterColours[3]);
  EXPECT_EQ(wider.pixelColor(397, 225), QColor(Qt::black));
  EXPECT_EQ(wider.pixelColor(1203, 225), QColor(Qt::black));
}

TEST(PreviewWindow, ScalesASmallPictureUp) {
  // 64 × 36 in 1280 × 1280: shown 1280 wide, not at its own size in the middle.
  const QImage shown = paintedPreview(test::quartersPicture(64, 36), QSize(1280, 1280));
  EXPECT_EQ(shown.pixelColor(3, 640 - 100), test::kQuarterColours[0]);
  EXPECT_EQ(shown.pixelColor(1276, 640 + 100), test::kQuarterColours[3]);
  EXPECT_EQ(shown.pixelColor(640, 640 - 362), QColor(Qt::black));  // 720 high: rows 280 to 999
  EXPECT_EQ(shown.pixelColor(640, 640 + 362), QColor(Qt::black));
}

TEST(PreviewWindow, OpensAtThePictureSizeWithinTheScreen) {
  EXPECT_EQ(thumbnailer::initialPreviewSize({1280, 720}, {1728, 972}), QSize(1280, 720));
  EXPECT_EQ(thumbnailer::initialPreviewSize({1280, 720}, {1000, 1000}), QSize(1000, 562));
  EXPECT_EQ(thumbnailer::initialPreviewSize({720, 1280}, {1728, 972}), QSize(546, 972));

  thumbnailer::PreviewWindow window(test::quartersPicture(320, 180));
  window.resize(640, 640);
  window.show();
  QImage grabbed;
  QDeadlineTimer limit(60000);  // guards against a hang only
  while (!limit.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!window.isExposed()) continue;
    grabbed = window.screen()->grabWindow(window.winId()).toImage();
    if (grabbed.size() == QSize(640, 640) && grabbed.pixelColor(320, 20) == QColor(Qt::black)) break;
  }
  ASSERT_EQ(grabbed.size(), QSize(640, 640));
  EXPECT_EQ(grabbed.pixelColor(320, 20), QColor(Qt::black));
  EXPECT_EQ(grabbed.pixelColor(5, 320 - 60), test::kQuarterColours[0]);
  EXPECT_EQ(grabbed.pixelColor(635, 320 + 60), test::kQuarterColours[3]);
}

// Escape closes the preview as it closes every window of Korvane; Space and Return too, since
// closing is all the window offers. Other keys, or these with a modifier, leave it open.
TEST(PreviewWindow, EscapeSpaceAndReturnCloseIt) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool closes;
  };
  const Case cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, true},     {Qt::Key_Space, Qt::NoModifier, true},
      {Qt::Key_Return, Qt::NoModifier, true},     {Qt::Key_Enter, Qt::KeypadModifier, true},
      {Qt::Key_A, Qt::NoModifier, false},         {Qt::Key_Return, Qt::ControlModifier, false},
      {Qt::Key_Escape, Qt::ShiftModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(QKeyCombination(c.modifiers, Qt::Key(c.key))).toString().toStdString());
    thumbnailer::PreviewWindow window(test::quartersPicture(64, 36));
    window.resize(320, 180);
    window.show();
    ASSERT_TRUE(window.isVisible());
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QGuiApplication::sendEvent(&window, &press);
    EXPECT_EQ(window.isVisible(), !c.closes);
  }
}

TEST(PreviewCommand, PackageWithoutASoundPreviewShowsTheMessage) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool write;
  };
  const Case cases[] = {
      {"never saved", {}, false},
      {"empty Preview.png", {}, true},
      {"Preview.png that is no picture", {'G', 'I', 'F', '8', '9', 'a'}, true},
      {"Preview.png claiming 30000 x 30000", test::pngClaimingSize(30000, 30000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path package = dir / (std::string(c.name) + ".korvane");
    fs::create_directories(package / "recording");
    if (c.write) test::writeBytes(package / "Preview.png", c.bytes);
    const test::CommandResult result =
        test::runCommand(KORVANE_PREVIEW_COMMAND, {QString::fromStdString(package.string())});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardError.toStdString(),
              "Preview not available — save the project to generate one.\n");
    EXPECT_TRUE(result.standardOutput.isEmpty());
  }
  const test::CommandResult usage = test::runCommand(KORVANE_PREVIEW_COMMAND, {});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.standardError.toStdString(), "Usage: korvane-preview PACKAGE\n");
}

// Handed something that is no project (a folder of photos, a file, a path that is gone), both
// commands say so instead of asking for the project to be saved; a project's folder (project.json,
// or a recording not saved yet) without a preview still gets that request.
TEST(PreviewCommand, APathThatIsNoProjectIsSaidToBeNone) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* message;
  };
  const char* const unavailable = "Preview not available \u2014 save the project to generate one.";
  const Case cases[] = {
      {"an empty folder", [](const fs::path& p) { fs::create_directories(p); },
       "This folder is not a Korvane project."},
      {"a folder of pictures",
       [](const fs::path& p) {
         fs::create_directories(p);
         test::writeBytes(p / "holiday.jpg", {0xff, 0xd8, 0xff});
       },
       "This folder is not a Korvane project."},
      {"a file",
       [](const fs::path& p) {
         test::writeBytes(p, {'h', 'i'});
       },
       "This file is not a Korvane project."},
      {"nothing", [](const fs::path&) {}, "No such file or folder."},
      {"a saved project without its picture",
       [](const fs::path& p) {
         fs::create_directories(p);
         test::writeBytes(p / "project.json", {'{', '}'});
       },
       unavailable},
      {"a recording never saved", [](const fs::path& p) { fs::create_directories(p / "recording"); },
       unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    c.make(path);
    const QString argument = QString::fromStdString(path.string());
    const test::CommandResult preview = test::runCommand(KORVANE_PREVIEW_COMMAND, {argument});
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(preview.standardError.toStdString(), std::string(c.message) + "\n");
    const fs::path output = dir / "thumbnail.png";
    const test::CommandResult thumbnail = test::runCommand(
        KORVANE_THUMBNAILER_COMMAND, {"-s", "128", argument, QString::fromStdString(output.string())});
    EXPECT_EQ(thumbnail.exitCode, 1);
    EXPECT_EQ(thumbnail.standardError.toStdString(),
              "korvane-thumbnailer: " + path.string() + ": " + c.message + "\n");
    EXPECT_FALSE(fs::exists(output));
  }
}

}  // namespace
}  // namespace korvane
