#pragma once

// An opened 10-second project (screen and microphone) shown in a timeline,
// and the mouse and menu helpers the timeline tests drive it with.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "editor/editor_fixture.h"
#include "ui/editorwindow/editor_view_state.h"
#include "ui/timeline/audio_track_lane.h"
#include "ui/timeline/pill_lane.h"
#include "ui/timeline/timeline_view.h"

namespace korvane::ui::timeline {

using test::TempDir;

}  // namespace korvane::ui::timeline

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace korvane::ui::timeline {

inline void send(QWidget* widget, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                 Qt::MouseButtons buttons) {
  QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A press, moves through `path` and a release at its end.
inline void drag(QWidget* widget, QPointF from, std::vector<QPointF> path) {
  send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (QPointF p : path) send(widget, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
  send(widget, QEvent::MouseButtonRelease, path.empty() ? from : path.back(), Qt::LeftButton, Qt::NoButton);
}

inline void click(QWidget* widget, QPointF at) {
  drag(widget, at, {});
}

// Where to press a part of a pill: a handle near its top, where no fade
// knob lies over it; anything else in its middle.
inline QPointF pressPoint(const PillLane* lane, const Uuid& id, PillLane::Part part) {
  const QRectF r = lane->partRect(id, part);
  if (part == PillLane::Part::leftHandle || part == PillLane::Part::rightHandle)
    return {r.center().x(), r.top() + 3};
  return r.center();
}

inline QAction* actionNamed(QMenu* menu, const QString& title) {
  for (QAction* action : menu->actions()) {
    if (action->text() == title) return action;
  }
  return nullptr;
}

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto recording = dir / "Sample.korvane" / "recording";
    test::writeMovie(recording / "channel-2-display-0.mp4", 10);
    test::writeAudio(recording / "channel-3-microphone-0.m4a", 10);
    opened = test::openEditor(dir / "Sample.korvane");
    ASSERT_TRUE(test::pumpUntil([this] { return state().clock().duration() > 9.5; }));
    state().setHasUnsavedChanges(false);
    view = std::make_unique<TimelineView>(state(), viewState);
    view->resize(1200, 420);
    view->show();
    QApplication::processEvents();
  }

  EditorState& state() { return *opened->state; }
  TimelineArea* area() { return view->area(); }
  AudioTrackLane* mic() { return area()->micLane(); }
  template <class T = QAbstractButton>
  T* child(const char* name) {
    return view->findChild<T*>(name);
  }

  TempDir dir;
  std::unique_ptr<test::OpenedEditor> opened;
  EditorViewState viewState;
  std::unique_ptr<TimelineView> view;
};

}  // namespace korvane::ui::timeline
