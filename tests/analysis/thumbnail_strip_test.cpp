// The timeline's pictures of a movie: decoded in the background at the height asked, the
// nearest one standing in until a picture comes, and nothing asked again of a movie that
// cannot be read or of a time it has no picture for.

#include "analysis/thumbnail_strip.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <fstream>

#include "support/media_fixtures.h"
#include "support/media_qt_app.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using test::TempDir;

bool waitFor(const std::function<bool()>& condition) {
  const QDeadlineTimer deadline(60000);
  while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

int stripPictureIndex(const QImage& image) {
  media::VideoFrame frame;
  frame.allocate(image.width(), image.height());
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(frame.row(y), rgb.constScanLine(y), std::size_t(image.width()) * 4);
  return test::readIndex(frame);
}

TEST(ThumbnailStrip, PicturesAtTheirTimesAndHeightWithTheNearestStandingIn) {
  test::coreApplication();
  TempDir dir;
  test::MovieSpec spec;  // 160 × 90, 30 frames a second
  ASSERT_EQ(test::writeIndexedMovie(dir / "movie.mp4", spec), "");
  ThumbnailStrip strip(dir / "movie.mp4");
  EXPECT_EQ(strip.aspectRatio(), 0);
  strip.want({0.5, 0.1, 0.9}, 45);
  ASSERT_TRUE(waitFor([&] { return !strip.picture(0.9, 45).isNull(); }));
  EXPECT_NEAR(strip.aspectRatio(), 16.0 / 9, 0.02);
  for (const double t : {0.1, 0.5, 0.9}) {
    const QImage picture = strip.picture(t, 45);
    ASSERT_FALSE(picture.isNull()) << t;
    EXPECT_EQ(picture.height(), 45);
    EXPECT_EQ(stripPictureIndex(picture), int(t * 30 + 1e-6)) << t;
  }
  EXPECT_EQ(strip.decodedCount(), 3);
  // Not decoded: the nearest within the tolerance, else nothing.
  EXPECT_EQ(stripPictureIndex(strip.picture(0.6, 45, 0.15)), 15);
  EXPECT_TRUE(strip.picture(0.7, 45, 0.15).isNull());
  EXPECT_TRUE(strip.picture(0.5, 90).isNull());  // another height

  // Asked again: kept, nothing is decoded again.
  strip.want({0.1, 0.5, 0.9}, 45);
  QCoreApplication::processEvents();
  EXPECT_EQ(strip.decodedCount(), 3);
}

TEST(ThumbnailStrip, AMovieThatCannotBeReadIsNotAskedAgain) {
  test::coreApplication();
  TempDir dir;
  std::ofstream(dir / "broken.mp4") << "not a movie";
  ThumbnailStrip strip(dir / "broken.mp4");
  QSignalSpy changed(&strip, &ThumbnailStrip::picturesChanged);
  strip.want({}, 45);
  ASSERT_TRUE(waitFor([&] { return strip.unreadable(); }));
  EXPECT_EQ(changed.count(), 1);
  strip.want({0, 1, 2}, 45);
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(strip.aspectRatio(), 0);
}

}  // namespace
}  // namespace korvane
