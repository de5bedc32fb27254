#include "screenshots/screenshots_timeline.h"

#include <QMenu>

#include <QScrollBar>
#include <QSplitter>
#include <QWidget>
#include <algorithm>

#include "editor/editor_state.h"
#include "ui/editorwindow/editor_view_state.h"
#include "ui/timeline/annotation_lane.h"
#include "ui/timeline/timeline_view.h"

namespace korvane::screenshots {

void tourTimelineLanes(EditorState& s, ui::EditorViewState& view, QWidget* window,
                       const std::function<void(const char*)>& shoot) {
  auto* split = window->findChild<QSplitter*>("editorVerticalSplit");
  auto* timeline = window->findChild<ui::timeline::TimelineView*>();
  if (!split || !timeline) return;
  const QList<int> sizes = split->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  split->setSizes({total - 460, 460});
  view.setTimelineZoom(3.5);

  // The music region faded in and out, selected.
  const std::size_t steps = s.undoStack().undoCount();
  if (!s.musicRegions().empty()) {
    s.edit([&] {
      auto music = s.musicRegions();
      music[0].fadeInDuration = 0.6;
      music[0].fadeOutDuration = 0.8;
      s.setMusicRegions(music);
    });
    s.select(InspectorSelection::musicRegion(s.musicRegions()[0].id));
  }
  QScrollBar* rows = timeline->area()->verticalScrollBar();
  rows->setValue(0);
  shoot("timeline-lanes");

  for (const AnnotationModel& a : s.annotations()) {
    if (a.type == EditorAnnotationType::image) s.select(InspectorSelection::annotation(a.id));
  }
  rows->setValue(rows->maximum());
  shoot("timeline-annotations");

  // The annotation lane's menu of types, from a right click past the annotations.
  if (ui::timeline::AnnotationTrackLane* lane = timeline->area()->annotationLane()) {
    double end = 0;
    for (const AnnotationModel& a : s.annotations()) end = std::max(end, a.endTime);
    const QRect shown = lane->visibleRegion().boundingRect();
    const QPointF at((end + 0.1) * timeline->area()->pixelsPerSecond(), shown.top() + 10.0);
    if (QMenu* menu = lane->buildMenu(at)) {
      menu->popup(lane->mapToGlobal(at.toPoint()));
      shoot("timeline-annotation-menu");
      menu->close();
      delete menu;
    }
  }

  while (s.undoStack().undoCount() > steps && s.undo()) {
  }
  rows->setValue(0);
  view.setTimelineZoom(1.0);
  s.select(InspectorSelection{});
  split->setSizes(sizes);
}

}  // namespace korvane::screenshots
