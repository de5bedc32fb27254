// What the timeline's texts read like: the empty lane's hint and the pills' time ranges stand
// out from what lies under them by a contrast of 4.5 : 1 or more, and the playhead's handle
// leaves the ruler's labels whole.

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/timeline/region_lanes.h"
#include "ui/timeline/timeline_fixture.h"

namespace korvane::ui::timeline {
namespace {

double luminance(QColor c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The highest contrast of a pixel in `area` of `image` against `background`: that of the
// text's fully covered pixels.
double textContrast(const QImage& image, QRect area, QColor background) {
  double best = 1;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      best = std::max(best, contrast(image.pixelColor(x, y), background));
  return best;
}

class LegibilityTest : public TimelineTest {};

TEST_F(LegibilityTest, TheEmptyLanesHintStandsOut) {
  PillLane* lane = area()->zoomLane();
  ASSERT_TRUE(state().zoomRegions().empty());
  const QImage image = lane->grab().toImage();
  const QColor background = image.pixelColor(4, 4);
  EXPECT_GE(textContrast(image, QRect(16, 0, 200, int(PillLane::kRowHeight)), background), 4.5);
}

// The time range on a pill sits on its own chip: the text against the chip under it.
TEST_F(LegibilityTest, ThePillsTimeRangesStandOutOnEveryPillColour) {
  viewState.setTimelineZoom(4);  // wide pills, with room for their ranges
  state().setWebcamURL(dir / "webcam.mp4");
  state().addZoomRegion(1);
  state().addSpeedRegion(1, 2);
  state().addCameraPosition(1, 3, std::nullopt, std::nullopt, 1.0);
  state().select(InspectorSelection{});
  QApplication::processEvents();
  for (PillLane* lane :
       std::vector<PillLane*>{area()->zoomLane(), area()->speedLane(), area()->cameraLane()}) {
    SCOPED_TRACE(lane->objectName().toStdString());
    ASSERT_EQ(lane->pills().size(), 1u);
    const QRect pill = lane->pillRect(lane->pills()[0].id).toAlignedRect();
    const QImage image = lane->grab(pill).toImage();
    const QColor fill = image.pixelColor(14, image.height() / 2);
    // The chip: the pixels much darker than the pill around it, inside the pill (away from
    // its rounded ends and its handles).
    std::map<QRgb, int> chip;
    QRect box;
    for (int y = 4; y < image.height() - 4; ++y)
      for (int x = 12; x < image.width() - 12; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (luminance(c) >= 0.4 * luminance(fill)) continue;
        ++chip[c.rgb()];
        box |= QRect(x, y, 1, 1);
      }
    ASSERT_FALSE(chip.empty()) << "no time range";
    const QColor under = std::max_element(chip.begin(), chip.end(), [](auto& a, auto& b) {
                           return a.second < b.second;
                         })->first;
    EXPECT_GE(textContrast(image, box, under), 4.5);
    EXPECT_GE(box.width(), 40);  // the range, whole
  }
}

// At the start the playhead's handle is over the first label: the label stays as it is drawn
// with the playhead elsewhere.
TEST_F(LegibilityTest, ThePlayheadHandleLeavesTheLabelsWhole) {
  TimeRuler* ruler = area()->ruler();
  state().seek(0);
  QApplication::processEvents();
  const QImage atStart = ruler->grab(QRect(0, 0, 40, ruler->height() / 2)).toImage();
  state().seek(state().clock().duration());
  QApplication::processEvents();
  const QImage away = ruler->grab(QRect(0, 0, 40, ruler->height() / 2)).toImage();
  EXPECT_EQ(atStart, away);
  // And the label is there.
  EXPECT_GE(textContrast(away, away.rect(), away.pixelColor(38, 0)), 4.5);
}

}  // namespace
}  // namespace korvane::ui::timeline
