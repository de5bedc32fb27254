// The video and camera lanes show their movies' pictures: each place shows the frame at the
// time under its left edge (read back from the lane's pixels: the test movies paint each
// frame's number as a row of light and dark stripes), decoded off the main thread for the
// lane's zoom and kept for a zoom seen before.

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/thumbnail_strip.h"
#include "support/media_fixtures.h"
#include "ui/timeline/region_lanes.h"
#include "ui/timeline/thumbnail_band.h"
#include "ui/timeline/timeline_fixture.h"

namespace korvane::ui::timeline {
namespace {

// The frame number a picture of an indexed movie shows at `place` in `image`: its stripes,
// read across the middle row, light or dark by the middle of the lightest and darkest.
int frameShown(const QImage& image, const QRectF& place) {
  const int y = static_cast<int>(place.center().y());
  std::vector<int> levels;
  for (int bit = 0; bit < test::kIndexBits; ++bit) {
    const int x = static_cast<int>(place.left() + (2 * bit + 1) * place.width() / (2 * test::kIndexBits));
    levels.push_back(qGreen(image.pixel(x, y)));
  }
  const auto [dark, light] = std::minmax_element(levels.begin(), levels.end());
  if (*light - *dark < 40) return *light > 128 ? (1 << test::kIndexBits) - 1 : 0;
  const int middle = (*dark + *light) / 2;
  int index = 0;
  for (int bit = 0; bit < test::kIndexBits; ++bit)
    if (levels[std::size_t(bit)] > middle) index |= 1 << bit;
  return index;
}

class ThumbnailsTest : public TimelineTest {
 protected:
  QWidget* videoLane() { return area()->visibleRows()[0].lane; }
  static ThumbnailBand* band(QWidget* lane) { return lane->findChild<ThumbnailBand*>(); }
  static QRectF bandRect(QWidget* lane) { return QRectF(0, 4, lane->width(), lane->height() - 8); }

  // The places shown now, once each has its own picture.
  std::vector<ThumbnailBand::Place> shownPlaces(QWidget* lane) {
    std::vector<ThumbnailBand::Place> places;
    const double pps = area()->pixelsPerSecond();
    EXPECT_TRUE(test::pumpUntil([&] {
      lane->repaint();
      ThumbnailStrip* strip = band(lane)->strip();
      if (!strip || strip->aspectRatio() == 0) return false;
      const QRect shown = lane->visibleRegion().boundingRect();
      const QRectF area = bandRect(lane);
      places = ThumbnailBand::places(QRectF(0, area.top(), state().clock().duration() * pps, area.height()),
                                     strip->aspectRatio(), pps, state().clock().duration(), shown.left(),
                                     shown.right());
      const int pixels = static_cast<int>(area.height());
      return !places.empty() && std::all_of(places.begin(), places.end(), [&](const auto& place) {
        return !strip->picture(place.time, pixels).isNull();
      });
    }));
    return places;
  }

  // Each place (past the first `skip`) shows the frame at its time, 10 frames a second.
  void expectFramesAtTheirTimes(QWidget* lane, const std::vector<ThumbnailBand::Place>& places, int skip) {
    const QImage image = lane->grab().toImage();
    int checked = 0;
    for (std::size_t i = std::size_t(skip); i < places.size(); ++i) {
      const ThumbnailBand::Place& place = places[i];
      // Whole pictures only: not past the lane's view or the recording's end.
      if (place.rect.right() > std::min<double>(lane->visibleRegion().boundingRect().right(),
                                                state().clock().duration() * area()->pixelsPerSecond()))
        break;
      const auto ms = static_cast<long long>(std::llround(place.time * 1000));
      EXPECT_EQ(frameShown(image, place.rect), ms / 100) << "at " << place.time << " s";
      ++checked;
    }
    EXPECT_GE(checked, 3);
  }
};

TEST_F(ThumbnailsTest, TheVideoLaneShowsTheRecordingsFramesAtItsZoomAndKeepsThem) {
  QWidget* lane = videoLane();
  ASSERT_NE(band(lane), nullptr);
  // At the default zoom: a picture a little over a second wide (48 px tall, 16 : 9).
  std::vector<ThumbnailBand::Place> places = shownPlaces(lane);
  ASSERT_GE(places.size(), 5u);
  EXPECT_NEAR(places[1].rect.width(), 48 * 16.0 / 9, 0.5);
  // From the first: nothing is drawn over the pictures (the caption is the band's tooltip).
  expectFramesAtTheirTimes(lane, places, 0);
  EXPECT_EQ(lane->toolTip(), "Screen recording");

  // Zoomed in: new pictures, decoded in the background (none is there right after the change).
  ThumbnailStrip* strip = band(lane)->strip();
  const int decodedAtFirst = strip->decodedCount();
  viewState.setTimelineZoom(3);
  lane->repaint();
  EXPECT_EQ(strip->decodedCount(), decodedAtFirst);
  places = shownPlaces(lane);
  EXPECT_GT(strip->decodedCount(), decodedAtFirst);
  expectFramesAtTheirTimes(lane, places, 0);

  // Back at the first zoom: every picture is kept, none is decoded again.
  const int decoded = strip->decodedCount();
  viewState.setTimelineZoom(1);
  shownPlaces(lane);
  EXPECT_EQ(strip->decodedCount(), decoded);
}

TEST_F(ThumbnailsTest, TheCameraLaneShowsTheWebcamsFrames) {
  test::MovieSpec spec;
  spec.frameRate = 10;
  spec.frames = 100;
  ASSERT_EQ(test::writeIndexedMovie(dir / "Sample.korvane" / "recording" / "webcam.mov", spec), "");
  state().setWebcamURL(dir / "Sample.korvane" / "recording" / "webcam.mov");
  QApplication::processEvents();
  RegionLane* lane = area()->cameraLane();
  ASSERT_TRUE(lane->isVisible());
  expectFramesAtTheirTimes(lane, shownPlaces(lane), 0);
}

}  // namespace
}  // namespace korvane::ui::timeline
