// korvane-thumbnailer: the preview picture fitted into the requested square on
// transparency, and no thumbnail at all for a package without a sound picture.

#include <QImage>
#include <QRectF>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/temp_dir.h"
#include "thumbnailer/preview_fixtures.h"
#include "thumbnailer/thumbnail.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

QString str(const fs::path& path) {
  return QString::fromStdString(path.string());
}

test::CommandResult thumbnail(const fs::path& package, const fs::path& output, int size) {
  return test::runCommand(KORVANE_THUMBNAILER_COMMAND,
                          {"-s", QString::number(size), str(package), str(output)});
}

TEST(ThumbnailerLayout, FitsThePictureIntoTheBox) {
  struct Case {
    double imageWidth, imageHeight, boxWidth, boxHeight;
    QRectF expected;
  };
  const Case cases[] = {
      {1280, 720, 256, 256, {0, 56, 256, 144}},        // wider: fills the width, centred vertically
      {720, 1280, 256, 256, {56, 0, 144, 256}},        // taller: fills the height, centred horizontally
      {640, 360, 1280, 720, {0, 0, 1280, 720}},        // same aspect: the height branch, whole box
      {100, 50, 200, 0.5, {99.5, 0, 1, 0.5}},          // box height below 1: its aspect is its width
      {300, 0, 256, 256, {0, 127.5733, 256, 0.8533}},  // no image height: the aspect is the width
  };
  for (const Case& c : cases) {
    const QRectF r = thumbnailer::fittedRect(c.imageWidth, c.imageHeight, c.boxWidth, c.boxHeight);
    EXPECT_NEAR(r.x(), c.expected.x(), 1e-3) << c.imageWidth << "x" << c.imageHeight;
    EXPECT_NEAR(r.y(), c.expected.y(), 1e-3) << c.imageWidth << "x" << c.imageHeight;
    EXPECT_NEAR(r.width(), c.expected.width(), 1e-3) << c.imageWidth << "x" << c.imageHeight;
    EXPECT_NEAR(r.height(), c.expected.height(), 1e-3) << c.imageWidth << "x" << c.imageHeight;
  }
}

// Every pixel whose centre lies over a pixel outside the fitted rectangle is
// transparent; every pixel well inside it shows its quarter's colour, opaque.
void expectFittedQuarters(const QImage& thumbnail, QSize picture, int size) {
  ASSERT_EQ(thumbnail.size(), QSize(size, size));
  ASSERT_TRUE(thumbnail.hasAlphaChannel());
  const QRectF r = thumbnailer::fittedRect(picture.width(), picture.height(), size, size);
  const QPointF middle = r.center();
  // Smooth scaling blends the quarters over about one picture pixel either side.
  const double margin = 2 + r.width() / picture.width();
  int outside = 0, inside = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const QPointF centre(x + 0.5, y + 0.5);
      const QColor pixel = thumbnail.pixelColor(x, y);
      if (centre.x() < r.left() - 1 || centre.x() > r.right() + 1 || centre.y() < r.top() - 1 ||
          centre.y() > r.bottom() + 1) {
        ++outside;
        ASSERT_EQ(pixel.alpha(), 0) << "at " << x << "," << y << " of " << size;
      } else if (r.adjusted(1.5, 1.5, -1.5, -1.5).contains(centre) &&
                 std::abs(centre.x() - middle.x()) > margin && std::abs(centre.y() - middle.y()) > margin) {
        ++inside;
        const int quarter = (centre.x() > middle.x() ? 1 : 0) + (centre.y() > middle.y() ? 2 : 0);
        const QColor expected = test::kQuarterColours[quarter];
        ASSERT_EQ(pixel.alpha(), 255) << "at " << x << "," << y << " of " << size;
        ASSERT_NEAR(pixel.red(), expected.red(), 2) << "at " << x << "," << y << " of " << size;
        ASSERT_NEAR(pixel.green(), expected.green(), 2) << "at " << x << "," << y << " of " << size;
        ASSERT_NEAR(pixel.blue(), expected.blue(), 2) << "at " << x << "," << y << " of " << size;
      }
    }
  }
  EXPECT_GT(inside, 0);
  if (r.width() < size - 2 || r.height() < size - 2) {
    EXPECT_GT(outside, 0);
  }
}

TEST(Thumbnailer, DrawsThePreviewFittedAndCentredAtEachSize) {
  TempDir dir;
  for (const QSize picture : {QSize(1280, 720), QSize(720, 1280), QSize(600, 600), QSize(8, 4)}) {
    const fs::path package =
        dir / (std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ".korvane");
    test::writePreview(package, test::quartersPicture(picture.width(), picture.height()));
    for (const int size : {32, 128, 256, 512}) {
      SCOPED_TRACE(std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " at " +
                   std::to_string(size));
      const fs::path output = dir / "thumbnail.png";
      const test::CommandResult result = thumbnail(package, output, size);
      ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
      const QImage image(str(output), "PNG");
      expectFittedQuarters(image, picture, size);
    }
  }
}

TEST(Thumbnailer, LandscapeAt256LeavesTheBandsAboveAndBelowUnpainted) {
  TempDir dir;
  test::writePreview(dir / "a.korvane", test::quartersPicture(1280, 720));
  ASSERT_EQ(thumbnail(dir / "a.korvane", dir / "t.png", 256).exitCode, 0);
  const QImage image(str(dir / "t.png"));
  // Drawn at 0, 56 with size 256 × 144: rows 56 to 199.
  for (const int x : {0, 100, 255}) {
    EXPECT_EQ(image.pixelColor(x, 55).alpha(), 0) << x;
    EXPECT_EQ(image.pixelColor(x, 56).alpha(), 255) << x;
    EXPECT_EQ(image.pixelColor(x, 199).alpha(), 255) << x;
    EXPECT_EQ(image.pixelColor(x, 200).alpha(), 0) << x;
  }
  EXPECT_EQ(image.pixelColor(0, 56), test::kQuarterColours[0]);
  EXPECT_EQ(image.pixelColor(255, 199), test::kQuarterColours[3]);
}

TEST(Thumbnailer, NoSoundPreviewGivesNoOutputAndAFailure) {
  TempDir dir;
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    test::quartersPicture(640, 360).save(&buffer, "PNG");
  }
  const std::vector<unsigned char> whole(png.begin(), png.end());
  const std::vector<unsigned char> truncated(whole.begin(),
                                             whole.begin() + static_cast<long>(whole.size() / 2));
  std::vector<unsigned char> jpeg;
  {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    test::quartersPicture(64, 64).save(&buffer, "JPEG");
    jpeg.assign(bytes.begin(), bytes.end());
  }

  struct Case {
    const char* name;
    std::function<void(const fs::path& package)> make;
  };
  const Case cases[] = {
      {"no Preview.png", [](const fs::path& p) { fs::create_directories(p); }},
      {"empty file", [](const fs::path& p) { test::writeBytes(p / "Preview.png", {}); }},
      {"not a picture",
       [](const fs::path& p) {
         test::writeBytes(p / "Preview.png", {'h', 'e', 'l', 'l', 'o'});
       }},
      {"cut short", [&](const fs::path& p) { test::writeBytes(p / "Preview.png", truncated); }},
      {"a JPEG", [&](const fs::path& p) { test::writeBytes(p / "Preview.png", jpeg); }},
      {"claims 30000 x 30000",
       [](const fs::path& p) { test::writeBytes(p / "Preview.png", test::pngClaimingSize(30000, 30000)); }},
      {"claims 1 x 2000000000",
       [](const fs::path& p) { test::writeBytes(p / "Preview.png", test::pngClaimingSize(1, 2000000000)); }},
      {"a link to a picture elsewhere",
       [&](const fs::path& p) {
         test::writeBytes(p.parent_path() / "elsewhere.png", whole);
         fs::create_symlink(p.parent_path() / "elsewhere.png", p / "Preview.png");
       }},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo((p / "Preview.png").c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "Preview.png"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    const fs::path package = caseDir / "p.korvane";
    fs::create_directories(package / "recording");
    c.make(package);
    const fs::path output = caseDir / "out" / "thumbnail.png";
    fs::create_directories(output.parent_path());
    const test::CommandResult result = thumbnail(package, output, 256);
    EXPECT_EQ(result.exitCode, 1);
    // Run by hand, it says why (after whatever the PNG decoder said).
    EXPECT_TRUE(result.standardError.endsWith(
        QByteArray::fromStdString("korvane-thumbnailer: " + package.string() +
                                  ": Preview not available \u2014 save the project to generate one.\n")))
        << result.standardError.toStdString();
    EXPECT_TRUE(fs::is_empty(output.parent_path())) << "nothing is written, not even a temporary file";
  }
}

// A link at the output path (left there by someone else, or pointing into the user's files)
// is replaced by the thumbnail; what it points at is never written.
TEST(Thumbnailer, ALinkAtTheOutputIsReplacedNotWrittenThrough) {
  struct Case {
    const char* name;
    bool targetExists;
  };
  for (const Case& c : {Case{"a link to a file", true}, Case{"a link to nothing yet", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writePreview(dir / "p.korvane", test::quartersPicture(64, 36));
    fs::create_directories(dir / "p.korvane" / "recording");
    const fs::path target = dir / "precious.txt";
    if (c.targetExists) test::writeBytes(target, {'k', 'e', 'e', 'p'});
    const fs::path output = dir / "out" / "thumbnail.png";
    fs::create_directories(output.parent_path());
    fs::create_symlink(target, output);

    const test::CommandResult result = thumbnail(dir / "p.korvane", output, 64);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(fs::symlink_status(output).type(), fs::file_type::regular);
    expectFittedQuarters(QImage(str(output), "PNG"), QSize(64, 36), 64);
    if (c.targetExists) {
      EXPECT_EQ(fs::file_size(target), 4u);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(output.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left";
  }
}

TEST(Thumbnailer, WrongArgumentsGiveTheUsage) {
  TempDir dir;
  test::writePreview(dir / "p.korvane", test::quartersPicture(64, 36));
  const QString package = str(dir / "p.korvane"), output = str(dir / "t.png");
  for (const QStringList& arguments :
       {QStringList{package, output}, QStringList{"-s", "256", package},
        QStringList{"-x", "256", package, output}, QStringList{"-s", "0", package, output},
        QStringList{"-s", "big", package, output}, QStringList{"-s", "100000", package, output}}) {
    const test::CommandResult result = test::runCommand(KORVANE_THUMBNAILER_COMMAND, arguments);
    EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(result.standardError.startsWith("Usage: korvane-thumbnailer -s SIZE PACKAGE OUTPUT.png"));
    EXPECT_FALSE(fs::exists(dir / "t.png"));
  }
}

}  // namespace
}  // namespace korvane
