#include "ui/recording/area_selection.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "platform/x11/window_manager.h"

namespace korvane::ui::recording {
namespace {

struct DragCase {
  const char* name;
  QPointF start, end;
  QRectF screen;
  std::optional<RectD> area;
};

TEST(AreaSelection, DragTable) {
  const QRectF primary(0, 0, 1920, 1080);
  const QRectF second(1920, 0, 1280, 1024);
  const DragCase cases[] = {
      {"21 by 21 completes", {100, 100}, {121, 121}, primary, RectD{100, 100, 21, 21}},
      {"a side of exactly 20 is refused", {100, 100}, {120, 400}, primary, std::nullopt},
      {"300 by 20 is refused", {100, 100}, {400, 120}, primary, std::nullopt},
      {"a reversed drag gives the same area", {400, 350}, {100, 100}, primary, RectD{100, 100, 300, 250}},
      {"the second screen offsets the area", {100, 100}, {300, 250}, second, RectD{2020, 100, 200, 150}},
      {"a drag past the edge is clamped", {1800, 1000}, {2500, 1300}, primary, RectD{1800, 1000, 120, 80}},
      {"clamped into nothing is refused", {1910, 500}, {2600, 800}, primary, std::nullopt},
      {"an empty drag is refused", {50, 50}, {50, 50}, primary, std::nullopt},
      {"fractions are kept", {10.5, 10.25}, {311.2, 210.45}, primary, RectD{10.5, 10.25, 300.7, 200.2}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<RectD> area = areaFromDrag(c.start, c.end, c.screen);
    ASSERT_EQ(area.has_value(), c.area.has_value());
    if (!area) continue;
    EXPECT_NEAR(area->x, c.area->x, 1e-9);
    EXPECT_NEAR(area->y, c.area->y, 1e-9);
    EXPECT_NEAR(area->width, c.area->width, 1e-9);
    EXPECT_NEAR(area->height, c.area->height, 1e-9);
  }
  EXPECT_EQ(areaSizeLabel(QRectF(0, 0, 300.7, 200.2)), QString("  300 × 200  "));
}

class AreaSelectionPick : public ::testing::Test {
 protected:
  AreaSelectionPick()
      : controller_([](QScreen* s) { return s == QGuiApplication::screens().at(1) ? 42u : 7u; }, registry_) {}

  void show() {
    controller_.show(
        [this](const RectD& area, std::uint32_t display) {
          completions_.push_back({area, display});
        },
        [this] { ++cancels_; });
  }

  WindowManager registry_{0};
  AreaSelectionController controller_;
  std::vector<std::pair<RectD, std::uint32_t>> completions_;
  int cancels_ = 0;
};

TEST_F(AreaSelectionPick, ADragOnTheSecondScreenGivesItsAreaAndDisplayAfterTheOverlaysAreGone) {
  show();
  ASSERT_EQ(controller_.overlays().size(), 2u);
  EXPECT_EQ(registry_.entryCount(), 2u);  // recordings leave the overlays out
  AreaSelectionView* second = controller_.overlays()[1];
  EXPECT_EQ(second->screenFrame(), QRectF(1920, 0, 1280, 1024));

  QTest::mousePress(second, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(second, QPoint(110, 105));
  ASSERT_TRUE(second->shownSelection());  // wider and taller than 2: the selection shows
  QTest::mouseRelease(second, Qt::LeftButton, {}, QPoint(300, 250));
  EXPECT_TRUE(completions_.empty());  // delivered from the event loop, not inside the release
  EXPECT_FALSE(second->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !completions_.empty(); }, 20000));
  EXPECT_EQ(completions_[0].first, (RectD{2020, 100, 200, 150}));
  EXPECT_EQ(completions_[0].second, 42u);
  EXPECT_EQ(registry_.excludedWindowNumbers().size(), 0u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller_.retainedCount() == 0; },
                              20000));  // closed half a second later
  EXPECT_EQ(cancels_, 0);
}

TEST_F(AreaSelectionPick, ASmallDragResetsAndEscapeCancelsExactlyOnce) {
  show();
  AreaSelectionView* first = controller_.overlays()[0];
  QTest::mousePress(first, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(120, 400));  // 20 wide: refused
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(first->shownSelection());  // the instructions are back
  QTest::keyClick(first, Qt::Key_Escape);
  QTest::keyClick(first, Qt::Key_Escape);  // the overlay is gone: nothing more happens
  controller_.cancel();
  QTest::qWait(50);
  EXPECT_EQ(cancels_, 1);
  EXPECT_TRUE(completions_.empty());
}

}  // namespace
}  // namespace korvane::ui::recording
