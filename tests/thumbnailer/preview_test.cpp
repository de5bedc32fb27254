// korvane-preview: the preview picture fitted into the window on black, or the
// message for a package without one.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>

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
    fs::create_directories(package);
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

}  // namespace
}  // namespace korvane
