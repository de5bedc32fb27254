// Image annotations: the three fit modes by sampled pixels, and the
// placeholder for files that cannot be shown (missing, a FIFO, a device, a
// huge file), loaded off the main thread without a hang.

#include <QPainter>
#include <QSignalSpy>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "ui/editorwindow/image_annotation_view.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// Waits until the cache has an answer for `path`.
ui::ImageCache::Status loaded(const QString& path) {
  ui::ImageCache& cache = ui::ImageCache::shared();
  EXPECT_TRUE(pumpUntil([&] { return cache.lookup(path) != ui::ImageCache::Status::loading; }));
  return cache.lookup(path);
}

// The annotation drawn into a transparent 100 × 100 picture at time 0.5.
QImage drawn(const AnnotationModel& a) {
  QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  ui::ImageAnnotationView::paint(painter, a, 0.5, QRectF(0, 0, 100, 100));
  return image;
}

class ImageAnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::ImageCache::shared().clear(); }
  AnnotationModel annotation(const fs::path& file, ImageFitMode mode) {
    AnnotationModel a(EditorAnnotationType::image, 0, 1, LayerParent::canvas, 0, 0, 1, 1);
    a.imagePath = file.string();
    a.imageFitMode = mode;
    return a;
  }
  TempDir dir;
};

TEST_F(ImageAnnotationTest, FitFillAndStretchPlaceThePictureAsTheirNamesSay) {
  // 200 × 100: a green band over the left tenth, red to the middle, blue to the right.
  QImage source(200, 100, QImage::Format_RGB32);
  source.fill(Qt::blue);
  QPainter(&source).fillRect(0, 0, 100, 100, Qt::red);
  QPainter(&source).fillRect(0, 0, 20, 100, Qt::green);
  const fs::path file = dir / "picture.png";
  ASSERT_TRUE(source.save(QString::fromStdString(file.string())));
  ASSERT_EQ(loaded(QString::fromStdString(file.string())), ui::ImageCache::Status::ready);

  auto colour = [](const QImage& image, int x, int y) {
    return QColor::fromRgba(image.pixel(x, y)).name(QColor::HexArgb);
  };
  const QString transparent = "#00000000", red = "#ffff0000", blue = "#ff0000ff", green = "#ff00ff00";

  // Fit: 100 × 50 in the middle, empty bands above and below.
  const QImage fit = drawn(annotation(file, ImageFitMode::fit));
  EXPECT_EQ(colour(fit, 50, 10), transparent);
  EXPECT_EQ(colour(fit, 50, 90), transparent);
  EXPECT_EQ(colour(fit, 3, 50), green);
  EXPECT_EQ(colour(fit, 30, 50), red);
  EXPECT_EQ(colour(fit, 75, 50), blue);

  // Fill: 200 × 100 centred, its outer quarters cut off: no green.
  const QImage fill = drawn(annotation(file, ImageFitMode::fill));
  EXPECT_EQ(colour(fill, 3, 5), red);
  EXPECT_EQ(colour(fill, 25, 95), red);
  EXPECT_EQ(colour(fill, 75, 5), blue);

  // Stretch: the whole picture squeezed into the square.
  const QImage stretch = drawn(annotation(file, ImageFitMode::stretch));
  EXPECT_EQ(colour(stretch, 3, 5), green);
  EXPECT_EQ(colour(stretch, 30, 95), red);
  EXPECT_EQ(colour(stretch, 75, 5), blue);

  // Ken Burns: scale 1 → 2 about the centre is 1.5 at the middle of the span;
  // the fitted band of fit mode grows from 50 to 75 points high (12.5…87.5).
  AnnotationModel zoomed = annotation(file, ImageFitMode::fit);
  zoomed.kenBurnsEndScale = 2;
  const QImage mid = drawn(zoomed);
  EXPECT_EQ(colour(mid, 70, 10), transparent);
  EXPECT_EQ(colour(mid, 70, 15), blue);
  EXPECT_EQ(colour(mid, 70, 85), blue);
  EXPECT_EQ(colour(mid, 70, 90), transparent);
}

TEST_F(ImageAnnotationTest, FilesThatCannotBeShownGiveThePlaceholderWithoutAHang) {
  const fs::path fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = dir / "huge.png";
  { std::ofstream out(huge, std::ios::binary); }
  fs::resize_file(huge, ui::kMaxImageFileBytes + 1);
  const fs::path garbage = dir / "garbage.png";
  writeText(garbage, "not a picture");

  for (const fs::path& file : {dir / "missing.png", fifo, fs::path("/dev/zero"), huge, garbage}) {
    SCOPED_TRACE(file.string());
    const QString path = QString::fromStdString(file.string());
    QString why;
    EXPECT_TRUE(ui::decodeImageFile(path, &why).isNull());
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(loaded(path), ui::ImageCache::Status::failed);
    // The placeholder's grey box fills the frame, corner to corner.
    const QImage image = drawn(annotation(file, ImageFitMode::fill));
    EXPECT_GT(qAlpha(image.pixel(50, 3)), 20);
    EXPECT_LT(qAlpha(image.pixel(50, 3)), 80);
  }
}

// The editor's preview and the export read a picture by one rule: what one
// shows, the other draws.
TEST_F(ImageAnnotationTest, TheEditorAndTheExportReadThePictureByOneRule) {
  const fs::path picture = dir / "picture.png";
  QImage source(8, 8, QImage::Format_RGB32);
  source.fill(Qt::red);
  ASSERT_TRUE(source.save(QString::fromStdString(picture.string())));
  fs::create_directory(dir / "folder.png");
  fs::create_symlink(picture, dir / "link.png");
  fs::create_symlink(dir / "link.png", dir / "link-to-link.png");
  fs::create_symlink(dir / "nowhere.png", dir / "dangling.png");
  fs::create_symlink(dir / "folder.png", dir / "link-to-folder.png");
  const fs::path fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "link-to-pipe.png");

  const struct {
    fs::path file;
    bool shown;
  } cases[] = {
      {picture, true},
      {dir / "link.png", true},
      {dir / "link-to-link.png", true},
      {dir / "dangling.png", false},
      {dir / "link-to-folder.png", false},
      {dir / "link-to-pipe.png", false},
      {"picture.png", false},  // a relative path means nothing fixed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    const QString path = QString::fromStdString(c.file.string());
    EXPECT_EQ(!ui::decodeImageFile(path).isNull(), c.shown) << "editor";
    EXPECT_EQ(loaded(path), c.shown ? ui::ImageCache::Status::ready : ui::ImageCache::Status::failed);
    EXPECT_EQ(render::AnnotationImageStore::shared().image(c.file.string()) != nullptr, c.shown) << "export";
  }
}

}  // namespace
}  // namespace korvane::test
