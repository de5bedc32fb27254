// The annotation and code-typing lanes on an opened project: the type menu,
// text by double-click, image drops with their defaults and interval,
// vertical drags that push other annotations aside and close the rows up on
// release, fade knobs, and the code-typing regions' adds, moves, edges, fades,
// texts and deletion.

#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <chrono>

#include "ui/icons/themed_icons.h"
#include "ui/timeline/annotation_lane.h"
#include "ui/timeline/region_lanes.h"
#include "ui/timeline/timeline_fixture.h"
#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui::timeline {
namespace {

using namespace std::chrono_literals;
using Part = PillLane::Part;

std::vector<QString> titles(QMenu* menu) {
  std::vector<QString> out;
  for (QAction* action : menu->actions()) out.push_back(action->text());
  return out;
}

AnnotationModel note(double start, double end, int lane) {
  AnnotationModel a(EditorAnnotationType::rectangle, start, end, LayerParent::video, 0.3, 0.3, 0.2, 0.1);
  a.lane = lane;
  return a;
}

class AnnotationLaneTest : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    viewState.setTimelineZoom(1);
    lane()->setClock([this] { return now; });
    QApplication::processEvents();
  }
  AnnotationTrackLane* lane() { return area()->annotationLane(); }
  const AnnotationModel& byId(const Uuid& id) {
    for (const AnnotationModel& a : state().annotations()) {
      if (a.id == id) return a;
    }
    throw std::runtime_error("no annotation");
  }
  bool dropFile(const std::filesystem::path& file, QPointF at) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    static_cast<QObject*>(lane())->event(&drop);
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
  }
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 100s;
};

TEST_F(AnnotationLaneTest, TheMenuOffersEveryTypeAtTheRightClickedTime) {
  std::unique_ptr<QMenu> menu(lane()->buildMenu(QPointF(400, 14)));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(titles(menu.get()),
            (std::vector<QString>{"Add at 0:05.00", "Text", "Arrow", "Rectangle", "Circle", "Blur",
                                  "Spotlight", "Highlight", "Key Combination", "Image"}));
  // Icons: the theme's by freedesktop name where there is one, else our own drawings.
  std::vector<QString> icons;
  for (QAction* a : menu->actions()) {
    icons.push_back(a->property("iconName").toString());
    if (!icons.back().isEmpty()) {
      EXPECT_FALSE(a->icon().isNull()) << icons.back().toStdString();
    }
  }
  EXPECT_EQ(icons, (std::vector<QString>{"", "insert-text", "annotation-arrow", "annotation-rectangle",
                                         "annotation-circle", "annotation-blur", "annotation-spotlight",
                                         "annotation-highlight", "input-keyboard", "insert-image"}));
  EXPECT_EQ(ui::iconSource("annotation-arrow"), ui::IconSource::ownDrawing);
  EXPECT_EQ(ui::iconSource("insert-image"), ui::IconSource::themeSymbolic);
  actionNamed(menu.get(), "Arrow")->trigger();
  ASSERT_EQ(state().annotations().size(), 1u);
  EXPECT_EQ(state().annotations()[0].type, EditorAnnotationType::arrow);
  EXPECT_DOUBLE_EQ(state().annotations()[0].startTime, 5);
  EXPECT_EQ(state().selectedAnnotationID(), state().annotations()[0].id);
  // Past the end the time stops where an annotation still fits.
  menu.reset(lane()->buildMenu(QPointF(5000, 14)));
  EXPECT_EQ(menu->actions()[0]->text(),
            "Add at " + QString::fromStdString(timelineFormatTime(state().clock().duration() - 0.3)));
  ASSERT_TRUE(state().undo());
  EXPECT_TRUE(state().annotations().empty());
}

TEST_F(AnnotationLaneTest, DoubleClickAddsTextOnTheTopRow) {
  state().edit([&] { state().setAnnotations({note(4, 9, 0)}); });
  send(lane(), QEvent::MouseButtonDblClick, QPointF(160, 20), Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(state().annotations().size(), 2u);
  const AnnotationModel a = state().annotations()[1];
  EXPECT_EQ(a.type, EditorAnnotationType::text);
  EXPECT_EQ(a.text, "Text");
  EXPECT_DOUBLE_EQ(a.startTime, 2);
  EXPECT_DOUBLE_EQ(a.endTime, 5);
  EXPECT_EQ(a.lane, 0);  // even over another one
  EXPECT_EQ(a.parent, LayerParent::canvas);
  EXPECT_DOUBLE_EQ(a.x, 0.3);
  EXPECT_DOUBLE_EQ(a.width, 0.2);
  EXPECT_DOUBLE_EQ(a.height, 0.1);
  EXPECT_EQ(state().selectedAnnotationID(), a.id);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().annotations().size(), 1u);
}

TEST_F(AnnotationLaneTest, AnImageDropBecomesAPictureOnTheDroppedRow) {
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "shot.PNG").string()), "PNG"));
  picture.save(QString::fromStdString((dir / "shot.svg").string()), "PNG");
  state().edit([&] { state().setAnnotations({note(4, 9, 2)}); });

  EXPECT_FALSE(dropFile(dir / "shot.svg", QPointF(400, 60)));
  now += 600ms;
  EXPECT_TRUE(dropFile(dir / "shot.PNG", QPointF(400, 60)));
  ASSERT_EQ(state().annotations().size(), 2u);
  const AnnotationModel a = state().annotations()[1];
  EXPECT_EQ(a.type, EditorAnnotationType::image);
  EXPECT_EQ(a.lane, 2);
  EXPECT_EQ(state().annotations()[0].lane, 2);  // not moved
  EXPECT_DOUBLE_EQ(a.startTime, 5);
  EXPECT_DOUBLE_EQ(a.endTime, state().clock().duration());
  EXPECT_DOUBLE_EQ(a.x, 0.1);
  EXPECT_DOUBLE_EQ(a.y, 0.1);
  EXPECT_DOUBLE_EQ(a.width, 0.8);
  EXPECT_DOUBLE_EQ(a.height, 0.8);
  EXPECT_DOUBLE_EQ(a.fadeInDuration, 0.4);
  EXPECT_DOUBLE_EQ(a.fadeOutDuration, 0.4);
  EXPECT_EQ(a.parent, LayerParent::canvas);
  EXPECT_EQ(a.imagePath, (dir / "shot.PNG").string());
  EXPECT_EQ(state().selectedAnnotationID(), a.id);
  // A second drop 0.4 s later is not taken.
  now += 400ms;
  EXPECT_FALSE(dropFile(dir / "shot.PNG", QPointF(80, 14)));
  EXPECT_EQ(state().annotations().size(), 2u);
}

TEST_F(AnnotationLaneTest, AVerticalDragPushesOthersAsideAndRowsCloseUpOnRelease) {
  const AnnotationModel a = note(0, 4, 0);
  const AnnotationModel b = note(2, 6, 1);
  const AnnotationModel c = note(7, 9, 0);
  state().edit([&] { state().setAnnotations({a, b, c}); });
  QApplication::processEvents();
  const std::size_t steps = state().undoStack().undoCount();

  // 13 points is no row; 14 points up takes B onto A's row and pushes A down.
  QPointF from = lane()->pillRect(b.id).center();
  send(lane(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  send(lane(), QEvent::MouseMove, from + QPointF(0, -13), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(byId(b.id).lane, 1);
  send(lane(), QEvent::MouseMove, from + QPointF(0, -14), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(byId(b.id).lane, 0);
  EXPECT_EQ(byId(a.id).lane, 1);
  send(lane(), QEvent::MouseButtonRelease, from + QPointF(0, -14), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(byId(b.id).lane, 0);
  EXPECT_EQ(byId(a.id).lane, 1);
  EXPECT_EQ(state().undoStack().undoCount(), steps + 1);

  // C dragged down alone: one row below the deepest other at most while it
  // moves, back on the top row when let go (it overlaps nothing).
  from = lane()->pillRect(c.id).center();
  send(lane(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  send(lane(), QEvent::MouseMove, from + QPointF(0, 200), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(byId(c.id).lane, 2);
  send(lane(), QEvent::MouseButtonRelease, from + QPointF(0, 200), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(byId(c.id).lane, 0);
  ASSERT_TRUE(state().undo());
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(byId(a.id).lane, 0);
  EXPECT_EQ(byId(b.id).lane, 1);
}

TEST_F(AnnotationLaneTest, HandlesAndFadeKnobsClamp) {
  const AnnotationModel a = note(2, 6, 0);
  state().edit([&] { state().setAnnotations({a}); });
  auto at = [&](Part part) { return pressPoint(lane(), a.id, part); };
  // Knobs at 0 sit 6 points inside the ends.
  EXPECT_DOUBLE_EQ(at(Part::fadeIn).x(), 2 * 80 + 6);
  EXPECT_DOUBLE_EQ(at(Part::fadeOut).x(), 6 * 80 - 6);
  QPointF from = at(Part::fadeIn);
  drag(lane(), from, {from + QPointF(2, 0), QPointF(3000, 14)});
  EXPECT_DOUBLE_EQ(byId(a.id).fadeInDuration, 2);
  from = at(Part::fadeIn);
  drag(lane(), from, {from + QPointF(-2, 0), QPointF(-3000, 14)});
  EXPECT_DOUBLE_EQ(byId(a.id).fadeInDuration, 0);
  from = at(Part::fadeOut);
  drag(lane(), from, {from + QPointF(-2, 0), QPointF(-3000, 14)});
  EXPECT_DOUBLE_EQ(byId(a.id).fadeOutDuration, 2);
  from = at(Part::leftHandle);
  drag(lane(), from, {from + QPointF(2, 0), QPointF(3000, 14)});
  EXPECT_NEAR(byId(a.id).startTime, 5.7, 1e-9);
  from = at(Part::rightHandle);
  drag(lane(), from, {from + QPointF(2, 0), QPointF(5000, 14)});
  EXPECT_DOUBLE_EQ(byId(a.id).endTime, state().clock().duration());
}

class CodeTypingLaneTest : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    viewState.setTimelineZoom(1);
    QApplication::processEvents();
  }
  RegionLane* lane() { return area()->codeTypingLane(); }
};

TEST_F(CodeTypingLaneTest, AddsByDoubleClickAndMenuNeverEmpty) {
  const double duration = state().clock().duration();
  send(lane(), QEvent::MouseButtonDblClick, QPointF(400, 14), Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(state().codeTypingRegions().size(), 1u);
  EXPECT_DOUBLE_EQ(state().codeTypingRegions()[0].startTime, 5);
  EXPECT_DOUBLE_EQ(state().codeTypingRegions()[0].endTime, duration);
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection::codeTyping(state().codeTypingRegions()[0].id));
  // At the end of the timeline the region still lasts half a second.
  send(lane(), QEvent::MouseButtonDblClick, QPointF(5000, 50), Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(state().codeTypingRegions().size(), 2u);
  EXPECT_NEAR(state().codeTypingRegions()[1].startTime, duration - 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(state().codeTypingRegions()[1].endTime, duration);
  std::unique_ptr<QMenu> menu(lane()->buildMenu(QPointF(80, 70)));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(titles(menu.get()), std::vector<QString>{"Add Code Region at 0:01.00"});
  menu->actions()[0]->trigger();
  EXPECT_EQ(state().codeTypingRegions().size(), 3u);
  EXPECT_EQ(lane()->rowCount(), 3);  // the one from 1 s overlaps both others
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().codeTypingRegions().size(), 2u);
  EXPECT_TRUE(state().checkInvariants().empty());
}

TEST_F(CodeTypingLaneTest, MovesEdgesFadesTextAndDelete) {
  state().addCodeTypingRegionAt(1);  // 1…11 s, cut at the end of the recording
  const Uuid id = state().codeTypingRegions()[0].id;
  state().edit([&] {
    auto list = state().codeTypingRegions();
    list[0].endTime = 4;
    state().setCodeTypingRegions(list);
  });
  auto region = [&] { return state().codeTypingRegions().at(0); };
  auto at = [&](Part part) { return pressPoint(lane(), id, part); };
  QPointF from = lane()->pillRect(id).center();
  drag(lane(), from, {from + QPointF(5, 0), QPointF(5000, 14)});
  EXPECT_NEAR(region().startTime, state().clock().duration() - 3, 1e-9);
  EXPECT_NEAR(region().endTime, state().clock().duration(), 1e-9);
  ASSERT_TRUE(state().undo());
  from = at(Part::leftHandle);
  drag(lane(), from, {from + QPointF(2, 0), QPointF(3000, 14)});
  EXPECT_DOUBLE_EQ(region().startTime, 3.5);
  from = at(Part::rightHandle);
  drag(lane(), from, {from + QPointF(-2, 0), QPointF(0, 14)});
  EXPECT_DOUBLE_EQ(region().endTime, 4);
  ASSERT_TRUE(state().undo());
  from = at(Part::fadeOut);
  drag(lane(), from, {from + QPointF(-2, 0), QPointF(-3000, 14)});
  EXPECT_DOUBLE_EQ(region().fadeOutDuration, 1.5);
  EXPECT_TRUE(state().checkInvariants().empty());

  CodeTypingRegionModel text = region();
  EXPECT_EQ(RegionLane::codeTypingTitle(text), "main.swift");
  text.titleText.clear();
  EXPECT_EQ(RegionLane::codeTypingTitle(text), "Swift");
  text.language = CodeLanguage::cpp;
  EXPECT_EQ(RegionLane::codeTypingTitle(text), "C++");

  // Delete leaves nothing selected, whatever was.
  state().select(InspectorSelection::of(InspectorSelection::Kind::micAudio));
  std::unique_ptr<QMenu> menu(lane()->buildMenu(lane()->pillRect(id).center()));
  EXPECT_EQ(titles(menu.get()), std::vector<QString>{"Delete"});
  menu->actions()[0]->trigger();
  EXPECT_TRUE(state().codeTypingRegions().empty());
  EXPECT_EQ(state().inspectorSelection().kind, InspectorSelection::Kind::none);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().codeTypingRegions().size(), 1u);
}

}  // namespace
}  // namespace korvane::ui::timeline
