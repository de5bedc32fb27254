// The zoom, speed, trim and camera lanes on an opened project: adding by
// double-click and from the menus, the pill menus, selecting, moving and
// resizing with their clamps, each gesture one undo step, and the selected
// pill's outline in the picture.

#include <QImage>

#include <functional>

#include "ui/timeline/pill_lane.h"
#include "ui/timeline/region_lanes.h"
#include "ui/timeline/timeline_fixture.h"

namespace korvane::ui::timeline {
namespace {

using Part = PillLane::Part;

std::vector<QString> entryTitles(QMenu* menu) {
  std::vector<QString> out;
  for (QAction* action : menu->actions())
    out.push_back(action->isSeparator() && action->text().isEmpty() ? "-" : action->text());
  return out;
}

class RegionLanesTest : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    state().setWebcamURL(dir / "webcam.mp4");  // shows the camera row
    viewState.setTimelineZoom(1);              // 80 points per second
    QApplication::processEvents();
  }
  std::size_t undoCount() { return state().undoStack().undoCount(); }
  void doubleClick(QWidget* lane, QPointF at) {
    send(lane, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  }
  std::unique_ptr<QMenu> menuAt(PillLane* lane, QPointF at) {
    return std::unique_ptr<QMenu>(lane->buildMenu(at));
  }
};

TEST_F(RegionLanesTest, ZoomLaneAddsSelectsAndSetsLevelsWithOneUndoStepEach) {
  RegionLane* lane = area()->zoomLane();
  const double duration = state().clock().duration();
  doubleClick(lane, QPointF(400, 14));
  ASSERT_EQ(state().zoomRegions().size(), 1u);
  ZoomRegionModel z = state().zoomRegions()[0];
  EXPECT_DOUBLE_EQ(z.startTime, 5);
  EXPECT_DOUBLE_EQ(z.endTime, 7);  // autoZoomDuration
  EXPECT_DOUBLE_EQ(z.zoomScale, 2);
  EXPECT_DOUBLE_EQ(z.focusX, 0.5);
  EXPECT_DOUBLE_EQ(z.transitionIn, 0.5);
  EXPECT_FALSE(z.instantTransition);
  EXPECT_EQ(state().selectedZoomRegionID(), z.id);
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection::zoomRegion(z.id));
  EXPECT_EQ(undoCount(), 1u);

  // The menu offers the right-clicked time, never past the last start that
  // leaves a region; its regions land in start order.
  auto menu = menuAt(lane, QPointF(80, 14));
  EXPECT_EQ(entryTitles(menu.get()), std::vector<QString>{"Add Zoom at 0:01.00"});
  menu->actions()[0]->trigger();
  ASSERT_EQ(state().zoomRegions().size(), 2u);
  EXPECT_DOUBLE_EQ(state().zoomRegions()[0].startTime, 1);
  menu = menuAt(lane, QPointF(5000, 14));
  menu->actions()[0]->trigger();
  EXPECT_NEAR(state().zoomRegions().back().startTime, duration - 0.3, 1e-9);
  EXPECT_DOUBLE_EQ(state().zoomRegions().back().endTime, duration);
  EXPECT_EQ(undoCount(), 3u);

  // A click selects without an undo step; the level menu is one.
  const Uuid first = state().zoomRegions()[0].id;
  state().select(InspectorSelection{});
  click(lane, lane->pillRect(first).center());
  EXPECT_EQ(state().selectedZoomRegionID(), first);
  EXPECT_EQ(undoCount(), 3u);
  menu = menuAt(lane, lane->pillRect(first).center());
  EXPECT_EQ(entryTitles(menu.get()), (std::vector<QString>{"Delete Zoom", "Zoom Level"}));
  QMenu* levels = actionNamed(menu.get(), "Zoom Level")->menu();
  EXPECT_EQ(entryTitles(levels),
            (std::vector<QString>{"1.0x", "1.2x", "1.5x", "1.8x", "2.0x", "2.5x", "3.0x", "4.0x"}));
  const auto version = state().zoomVersion();
  actionNamed(levels, "2.5x")->trigger();
  EXPECT_DOUBLE_EQ(state().zoomRegions()[0].zoomScale, 2.5);
  EXPECT_GT(state().zoomVersion(), version);
  EXPECT_EQ(undoCount(), 4u);
  menu = menuAt(lane, lane->pillRect(first).center());
  actionNamed(menu.get(), "Delete Zoom")->trigger();
  EXPECT_EQ(state().zoomRegions().size(), 2u);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().zoomRegions().size(), 3u);
  EXPECT_TRUE(state().checkInvariants().empty());
}

TEST_F(RegionLanesTest, SpeedLaneMenusAndDoubleClick) {
  RegionLane* lane = area()->speedLane();
  doubleClick(lane, QPointF(400, 14));
  auto menu = menuAt(lane, QPointF(80, 14));
  EXPECT_EQ(entryTitles(menu.get()),
            (std::vector<QString>{"Add Speed at 0:01.00", "0.5×", "1.5×", "2.0×", "3.0×", "4.0×"}));
  actionNamed(menu.get(), "3.0×")->trigger();
  ASSERT_EQ(state().speedRegions().size(), 2u);
  const SpeedRegionModel added = state().speedRegions()[0];  // sorted by start
  EXPECT_DOUBLE_EQ(added.startTime, 1);
  EXPECT_DOUBLE_EQ(added.endTime, 4);
  EXPECT_DOUBLE_EQ(added.speed, 3);
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection::speedRegion(added.id));
  const SpeedRegionModel clicked = state().speedRegions()[1];
  EXPECT_DOUBLE_EQ(clicked.startTime, 5);
  EXPECT_DOUBLE_EQ(clicked.endTime, 8);
  EXPECT_DOUBLE_EQ(clicked.speed, 2);
  EXPECT_EQ(undoCount(), 2u);

  menu = menuAt(lane, lane->pillRect(clicked.id).center());
  EXPECT_EQ(entryTitles(menu.get()),
            (std::vector<QString>{"Remove Speed Change", "-", "0.25x", "0.5x", "0.75x", "1x (Normal)", "1.5x",
                                  "2x", "3x", "4x"}));
  actionNamed(menu.get(), "1x (Normal)")->trigger();
  EXPECT_EQ(state().speedRegions()[1].label(), "1x");
  menu = menuAt(lane, lane->pillRect(clicked.id).center());
  actionNamed(menu.get(), "Remove Speed Change")->trigger();
  EXPECT_EQ(state().speedRegions().size(), 1u);
  EXPECT_EQ(undoCount(), 4u);
}

TEST_F(RegionLanesTest, TrimLaneMergesWhatItAddsOrDragsTogether) {
  RegionLane* lane = area()->trimLane();
  const double duration = state().clock().duration();
  doubleClick(lane, QPointF(160, 14));
  ASSERT_EQ(state().trimRegions().size(), 1u);
  EXPECT_DOUBLE_EQ(state().trimRegions()[0].startTime, 2);
  EXPECT_DOUBLE_EQ(state().trimRegions()[0].endTime, 3);
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection::trimRegion(state().trimRegions()[0].id));
  // Overlapping: one merged trim, selected.
  doubleClick(lane, QPointF(560, 14));
  auto menu = menuAt(lane, QPointF(200, 40));  // beside the pills, below them
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(entryTitles(menu.get()), std::vector<QString>{"Add Trim at 0:02.50"});
  menu->actions()[0]->trigger();
  ASSERT_EQ(state().trimRegions().size(), 2u);
  EXPECT_DOUBLE_EQ(state().trimRegions()[0].endTime, 3.5);
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection::trimRegion(state().trimRegions()[0].id));
  // Past the end: a trim of the shortest length that ends at the end.
  menu = menuAt(lane, QPointF(5000, 14));
  menu->actions()[0]->trigger();
  EXPECT_NEAR(state().trimRegions().back().startTime, duration - 0.2, 1e-9);
  EXPECT_DOUBLE_EQ(state().trimRegions().back().endTime, duration);

  // Dragging the 7…8 trim onto the 2…3.5 one merges them on release, in one step.
  const std::size_t before = undoCount();
  const TrimRegionModel later = state().trimRegions()[1];
  const QPointF grab = lane->pillRect(later.id).center();
  drag(lane, grab, {grab + QPointF(-10, 0), grab + QPointF(-400, 0)});
  ASSERT_EQ(state().trimRegions().size(), 2u);
  EXPECT_DOUBLE_EQ(state().trimRegions()[0].startTime, 2);
  EXPECT_DOUBLE_EQ(state().trimRegions()[0].endTime, 3.5);
  EXPECT_EQ(undoCount(), before + 1);
  EXPECT_TRUE(state().checkInvariants().empty());
  menu = menuAt(lane, lane->pillRect(state().trimRegions()[0].id).center());
  EXPECT_EQ(entryTitles(menu.get()), std::vector<QString>{"Remove Trim"});
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().trimRegions().size(), 3u);
}

TEST_F(RegionLanesTest, CameraLaneAddsPositionsInTheShapeInForce) {
  RegionLane* lane = area()->cameraLane();
  state().edit([&] {
    state().setWebcamPositionX(0.2);
    state().setWebcamPositionY(0.7);
    state().setWebcamShape("vertical");
  });
  doubleClick(lane, QPointF(160, 14));
  ASSERT_EQ(state().cameraPositions().size(), 1u);
  CameraPositionModel p = state().cameraPositions()[0];
  EXPECT_DOUBLE_EQ(p.startTime, 2);
  EXPECT_DOUBLE_EQ(p.endTime, 3.5);
  EXPECT_DOUBLE_EQ(p.positionX, 0.2);
  EXPECT_DOUBLE_EQ(p.positionY, 0.7);
  EXPECT_DOUBLE_EQ(p.opacity, 1);
  EXPECT_DOUBLE_EQ(p.size, 1);
  EXPECT_EQ(p.shape, "vertical");
  EXPECT_EQ(p.label(), "Cam");
  EXPECT_EQ(state().selectedCameraPositionID(), p.id);
  // Inside a position whose shape differs, the new one takes that shape.
  state().edit([&] {
    auto list = state().cameraPositions();
    list[0].shape = "horizontal";
    state().setCameraPositions(list);
  });
  auto menu = menuAt(lane, QPointF(200, 40));
  EXPECT_EQ(entryTitles(menu.get()), std::vector<QString>{"Add Camera Transition at 0:02.50"});
  menu->actions()[0]->trigger();
  ASSERT_EQ(state().cameraPositions().size(), 2u);
  EXPECT_DOUBLE_EQ(state().cameraPositions()[1].startTime, 2.5);
  EXPECT_DOUBLE_EQ(state().cameraPositions()[1].endTime, 3.5);
  EXPECT_EQ(state().cameraPositions()[1].shape, "horizontal");
  // A click on the empty lane selects the camera settings.
  click(lane, QPointF(600, 40));
  EXPECT_EQ(state().inspectorSelection().kind, InspectorSelection::Kind::camera);
  menu = menuAt(lane, lane->pillRect(p.id).center() + QPointF(-8, 0));
  EXPECT_EQ(entryTitles(menu.get()), std::vector<QString>{"Delete Camera Position"});
  menu->actions()[0]->trigger();
  EXPECT_EQ(state().cameraPositions().size(), 1u);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().cameraPositions().size(), 2u);
}

// Every region lane moves and resizes its regions the same way, with its own
// shortest length.
TEST_F(RegionLanesTest, HandlesClampMovesKeepTheirLengthAndEachDragIsOneStep) {
  struct Lane {
    const char* name;
    PillLane* lane;
    double minimum;
    std::function<void()> add;  // a region from 2 s to 5 s
    std::function<std::pair<double, double>()> span;
  };
  const std::vector<Lane> lanes = {
      {"zoom", area()->zoomLane(), 0.3,
       [&] {
         state().setAutoZoomDuration(3);
         state().addZoomRegion(2);
       },
       [&] { return std::pair(state().zoomRegions()[0].startTime, state().zoomRegions()[0].endTime); }},
      {"speed", area()->speedLane(), 0.3, [&] { state().addSpeedRegion(2, 2); },
       [&] { return std::pair(state().speedRegions()[0].startTime, state().speedRegions()[0].endTime); }},
      {"trim", area()->trimLane(), 0.2, [&] { state().addTrimRegion(2, 5); },
       [&] { return std::pair(state().trimRegions()[0].startTime, state().trimRegions()[0].endTime); }},
      {"camera", area()->cameraLane(), 0.2, [&] { state().addCameraPosition(2, 5, {}, {}, 0.5); },
       [&] {
         return std::pair(state().cameraPositions()[0].startTime, state().cameraPositions()[0].endTime);
       }},
  };
  const double duration = state().clock().duration();
  for (const Lane& l : lanes) {
    SCOPED_TRACE(l.name);
    l.add();
    ASSERT_EQ(l.span(), std::pair(2.0, 5.0));
    const Uuid id = l.lane->pills().at(0).id;
    auto handle = [&](Part part) { return l.lane->partRect(id, part).center(); };
    const std::size_t before = undoCount();

    QPointF from = handle(Part::leftHandle);
    drag(l.lane, from, {from + QPointF(2, 0), QPointF(1000, from.y())});
    EXPECT_NEAR(l.span().first, 5 - l.minimum, 1e-9);
    from = handle(Part::rightHandle);
    drag(l.lane, from, {from + QPointF(-2, 0), QPointF(0, from.y())});
    EXPECT_NEAR(l.span().second, 5, 1e-9);  // it cannot come closer to the start: nothing changed
    from = handle(Part::rightHandle);
    drag(l.lane, from, {from + QPointF(2, 0), QPointF(5000, from.y())});
    EXPECT_DOUBLE_EQ(l.span().second, duration);
    from = handle(Part::leftHandle);
    drag(l.lane, from, {from + QPointF(-2, 0), QPointF(-300, from.y())});
    EXPECT_DOUBLE_EQ(l.span().first, 0);
    EXPECT_EQ(undoCount(), before + 3);  // the drag that changed nothing left no step

    // A move keeps its length against either end and back again.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(state().undo());
    ASSERT_EQ(l.span(), std::pair(2.0, 5.0));
    from = l.lane->pillRect(id).center();
    drag(l.lane, from,
         {from + QPointF(5, 0), from + QPointF(3000, 0), from + QPointF(-3000, 0), from + QPointF(80, 0)});
    EXPECT_DOUBLE_EQ(l.span().first, 3);
    EXPECT_DOUBLE_EQ(l.span().second, 6);
    EXPECT_EQ(undoCount(), before + 1);
    from = l.lane->pillRect(id).center();
    drag(l.lane, from, {from + QPointF(5, 0), from + QPointF(3000, 0)});
    EXPECT_NEAR(l.span().first, duration - 3, 1e-9);
    EXPECT_NEAR(l.span().second, duration, 1e-9);
    // A press and release without movement is a click: it selects, no step.
    click(l.lane, l.lane->pillRect(id).center());
    EXPECT_EQ(undoCount(), before + 2);
    EXPECT_TRUE(l.lane->pills().at(0).selected);
    EXPECT_TRUE(state().checkInvariants().empty());
  }
}

TEST_F(RegionLanesTest, TheZoomAnimationFollowsWhileDragging) {
  state().addZoomRegion(2);
  RegionLane* lane = area()->zoomLane();
  const Uuid id = state().zoomRegions()[0].id;
  const QPointF from = lane->pillRect(id).center();
  const auto version = state().zoomVersion();
  send(lane, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  send(lane, QEvent::MouseMove, from + QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
  const auto during = state().zoomVersion();
  EXPECT_GT(during, version);
  send(lane, QEvent::MouseMove, from + QPointF(80, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_GT(state().zoomVersion(), during);
  EXPECT_DOUBLE_EQ(state().zoomRegions()[0].startTime, 3);
  send(lane, QEvent::MouseButtonRelease, from + QPointF(80, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(state().checkInvariants().empty());
  ASSERT_TRUE(state().undo());
  EXPECT_DOUBLE_EQ(state().zoomRegions()[0].startTime, 2);
}

TEST_F(RegionLanesTest, TheSelectedPillIsOutlinedInWhite) {
  state().addZoomRegion(2);
  state().addZoomRegion(6);
  RegionLane* lane = area()->zoomLane();
  const Uuid first = state().zoomRegions()[0].id;
  const Uuid second = state().zoomRegions()[1].id;
  state().select(InspectorSelection::zoomRegion(first));
  QApplication::processEvents();
  const QImage image = lane->grab().toImage();
  // The middle of each pill's top edge, one pixel in.
  auto topEdge = [&](const Uuid& id) {
    const QRectF r = lane->pillRect(id);
    return image.pixelColor(static_cast<int>(r.center().x()), static_cast<int>(r.top()) + 1);
  };
  const QColor selected = topEdge(first);
  const QColor other = topEdge(second);
  EXPECT_GT(selected.red(), 230) << selected.name().toStdString();
  EXPECT_GT(selected.green(), 230);
  EXPECT_GT(selected.blue(), 230);
  EXPECT_LT(other.red(), 200) << other.name().toStdString();
}

}  // namespace
}  // namespace korvane::ui::timeline
