// The room the editor window gives the timeline: every lane in view at the default size,
// a split handle that can be seen, new room shared, the user's split remembered.

#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>

#include <gtest/gtest.h>

#include "ui/timeline/timeline_view.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::timeline::TimelineView;

class TimelineRoomTest : public ::testing::Test {
 protected:
  void SetUp() override { QSettings().remove(ui::EditorContentView::kTimelineShareKey); }
  void TearDown() override { QSettings().remove(ui::EditorContentView::kTimelineShareKey); }

  // An editor window as the application shows it: the real timeline, a menu bar.
  std::unique_ptr<OpenWindow> open() {
    ui::ContentViewParts parts;
    parts.timeline = [](EditorState& state, ui::EditorViewState& view, QWidget* parent) -> QWidget* {
      return new TimelineView(state, view, parent);
    };
    auto w = openWindow(package, working, parts);
    auto* menus = new QMenuBar(w->window());
    for (const char* title : {"Korvane", "File", "Edit", "View"}) menus->addMenu(title);
    w->window()->setMenuBar(menus);
    settle();
    return w;
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  static QSplitter* split(OpenWindow& w) { return w.window()->findChild<QSplitter*>("editorVerticalSplit"); }
  static TimelineView* timeline(OpenWindow& w) { return w.window()->findChild<TimelineView*>(); }

  TempDir dir;
  fs::path working = dir / "InProgress";
  fs::path package = makePackage(dir / "Demo.korvane");
};

TEST_F(TimelineRoomTest, EveryLaneIsInViewAtTheDefaultSizeAndNewRoomIsShared) {
  auto w = open();
  EXPECT_EQ(w->window()->size(), QSize(1200, 800));
  TimelineView* view = timeline(*w);
  ASSERT_NE(view, nullptr);
  const auto rows = view->area()->visibleRows();
  ASSERT_GE(rows.size(), 8u);  // Video, Mic, System, Audio, Zoom, Speed, Trim, Annotations, Code
  EXPECT_EQ(view->area()->verticalScrollBar()->maximum(), 0) << "no lane needs scrolling";
  for (const auto& row : rows) {
    const QRect shown = row.header->visibleRegion().boundingRect();
    EXPECT_EQ(shown.height(), row.header->height()) << row.name.toStdString() << " is cut";
  }

  // The handle between the preview and the timeline can be seen: a grip brighter than the
  // window around it.
  QSplitterHandle* handle = split(*w)->handle(1);
  ASSERT_NE(handle, nullptr);
  EXPECT_GE(handle->height(), 6);
  const QImage picture = handle->grab().toImage();
  int bright = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) bright += qGray(picture.pixel(x, y)) > 90;
  EXPECT_GT(bright, 40) << "a grip of at least 36 × 2 light pixels";

  // A larger window: both the preview and the timeline get some of the new room.
  const QList<int> before = split(*w)->sizes();
  w->window()->resize(1600, 1100);
  settle();
  const QList<int> after = split(*w)->sizes();
  EXPECT_GT(after[0], before[0] + 50);
  EXPECT_GT(after[1], before[1] + 50);
}

TEST_F(TimelineRoomTest, TheUsersSplitIsKeptAcrossTheExpandedPreviewAndReopening) {
  int chosen = 0;
  {
    auto w = open();
    QSplitterHandle* handle = split(*w)->handle(1);
    // The user drags the handle 80 pixels down.
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(handle, &event);
    };
    const int hinted = split(*w)->sizes()[1];
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    mouse(QEvent::MouseMove, grip + QPoint(0, 80), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grip + QPoint(0, 80), Qt::NoButton);
    chosen = split(*w)->sizes()[1];
    EXPECT_NEAR(chosen, hinted - 80, 2);

    // The expanded preview comes back with the same split.
    w->view().setPreviewExpanded(true);
    settle();
    EXPECT_EQ(timeline(*w), nullptr);
    w->view().setPreviewExpanded(false);
    settle();
    EXPECT_NEAR(split(*w)->sizes()[1], chosen, 2);
    w->controller->closeWindow();
  }
  // A window opened later, on this project or another (as after Save As), has it too.
  auto again = open();
  EXPECT_NEAR(split(*again)->sizes()[1], chosen, 2);
}

// What only the window uses lives with the window: a new one opens at zoom 1 with the inspector's
// Settings tab; the timeline made anew after the expanded preview keeps its zoom and scroll; none
// of it is an edit of the project.
TEST_F(TimelineRoomTest, TheViewStateOutlivesTheViewsAndStaysOutOfTheProject) {
  package = makePackage(dir / "Long.korvane", 20);
  auto w = open();
  EXPECT_EQ(w->view().timelineZoom(), 1.0);
  EXPECT_TRUE(w->view().showInspector());
  EXPECT_EQ(w->view().inspectorTab(), ui::InspectorTab::settings);
  EXPECT_FALSE(w->view().previewExpanded());

  w->view().setTimelineZoom(4);
  settle();
  QScrollBar* scroll = timeline(*w)->area()->horizontalScrollBar();
  ASSERT_GT(scroll->maximum(), 100);
  scroll->setValue(100);
  EXPECT_EQ(w->view().timelineScrollX(), 100);
  w->view().setInspectorTab(ui::InspectorTab::history);

  w->view().setPreviewExpanded(true);
  settle();
  w->view().setPreviewExpanded(false);
  settle();
  ASSERT_NE(timeline(*w), nullptr);
  EXPECT_EQ(timeline(*w)->area()->pixelsPerSecond(), 320);
  EXPECT_EQ(timeline(*w)->area()->horizontalScrollBar()->value(), 100);
  EXPECT_EQ(w->view().inspectorTab(), ui::InspectorTab::history);
  EXPECT_FALSE(w->state().hasUnsavedChanges());
  EXPECT_EQ(w->state().undoStack().undoCount(), 0u);
}

}  // namespace
}  // namespace korvane::test
