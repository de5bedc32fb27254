// Which views of the editor window, as the program makes it (live preview, timeline, inspector), a
// move of the playhead reaches: the views that show time repaint where it is shown, every other view
// gets nothing, the editor's state says nothing and nothing is laid out.

#include <QApplication>
#include <QMetaMethod>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/thumbnail_strip.h"
#include "ui/inspector/inspector_panel.h"
#include "ui/preview/preview_frame_widget.h"
#include "ui/timeline/thumbnail_band.h"
#include "ui/timeline/timeline_view.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

using ui::timeline::ThumbnailBand;
using ui::timeline::TimelineArea;
using ui::timeline::TimelineView;

// Every signal of `object`, each with a spy; how many were delivered in all, by name.
class AllSignals {
 public:
  explicit AllSignals(QObject* object) {
    const QMetaObject* meta = object->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() != QMetaMethod::Signal) continue;
      spies_.push_back(std::make_unique<QSignalSpy>(object, method));
    }
  }
  void clear() {
    for (auto& spy : spies_) spy->clear();
  }
  std::map<std::string, int> delivered() const {
    std::map<std::string, int> out;
    for (const auto& spy : spies_)
      if (spy->count() > 0) out[spy->signal().toStdString()] = static_cast<int>(spy->count());
    return out;
  }

 private:
  std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// The views of the window, each a widget with everything inside it, and what one receives.
struct View {
  const char* name;
  QWidget* root;
  bool showsTime;
};

class ViewDeliveries : public QObject {
 public:
  ViewDeliveries(QWidget* window, std::vector<View> views, QWidget* playheadLine)
      : window_(window), views_(std::move(views)), playheadLine_(playheadLine) {
    qApp->installEventFilter(this);
  }
  ~ViewDeliveries() override { qApp->removeEventFilter(this); }

  void clear() {
    paints.clear();
    widePaints.clear();
    details.clear();
    layoutRequests = 0;
    playheadMoves = 0;
    stripes_.clear();
  }

  std::map<std::string, int> paints;      // by view
  std::map<std::string, int> widePaints;  // by view: wider than a playhead's stripe or handle
  int layoutRequests = 0;
  int playheadMoves = 0;
  std::map<std::string, std::string> details;  // by view: the widgets and rectangles painted

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != window_ && !window_->isAncestorOf(widget))) return false;
    switch (event->type()) {
      case QEvent::LayoutRequest:
        ++layoutRequests;
        break;
      case QEvent::Move:
        if (widget == playheadLine_) {
          ++playheadMoves;
          const auto* move = static_cast<QMoveEvent*>(event);
          const QPoint at = playheadLine_->parentWidget()->mapTo(window_, QPoint(0, 0));
          stripes_.push_back(at.x() + move->oldPos().x());
          stripes_.push_back(at.x() + move->pos().x());
        }
        break;
      case QEvent::Paint:
        // Each piece of what is repainted (a move repaints where the line was and where it is).
        for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) paint(widget, rect);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void paint(QWidget* widget, const QRect& rect) {
    const QRect inWindow(widget->mapTo(window_, rect.topLeft()), rect.size());
    for (const View& view : views_) {
      if (view.showsTime && (view.root == widget || view.root->isAncestorOf(widget)))
        return count(view, rect, widget);
    }
    if (onAStripe(inWindow)) return count(playheadView(), rect, widget);
    // What a widget paints beneath a view (a parent under the time's label, the lanes under the
    // video row) is that view's repaint.
    for (const View& view : views_) {
      if (view.root == widget || !widget->isAncestorOf(view.root)) continue;
      const QRect shown(view.root->mapTo(window_, QPoint(0, 0)), view.root->size());
      if (shown.contains(inWindow)) return count(view, rect, widget);
    }
    for (const View& view : views_) {
      if (view.root == widget || view.root->isAncestorOf(widget)) return count(view, rect, widget);
    }
    ++paints["the window itself"];
    note("the window itself", widget, rect);
  }
  void note(const std::string& view, QWidget* widget, const QRect& rect) {
    std::string& text = details[view];
    if (text.size() > 2000) return;
    text += std::string(widget->metaObject()->className()) + "#" + widget->objectName().toStdString() + " " +
            std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) +
            "x" + std::to_string(rect.height()) + "; ";
  }
  // A small rectangle over a place where the playhead's line was during the run: where the line
  // and the ruler's handle left and entered.
  bool onAStripe(const QRect& r) const {
    if (r.width() > 24) return false;
    for (int x : stripes_)
      if (r.left() <= x + 2 && r.right() >= x) return true;
    return false;
  }
  const View& playheadView() const {
    for (const View& view : views_)
      if (view.root == playheadLine_) return view;
    return views_.front();
  }
  void count(const View& view, const QRect& rect, QWidget* widget = nullptr) {
    ++paints[view.name];
    if (widget) note(view.name, widget, rect);
    if (rect.width() > 24) ++widePaints[view.name];
  }

  QWidget* window_;
  std::vector<View> views_;
  QWidget* playheadLine_;
  std::vector<int> stripes_;
};

class TickViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ContentViewParts parts;
    parts.frameView = [](EditorState& state, QWidget* parent) -> ui::FrameView* {
      return new ui::PreviewFrameWidget(state, parent);
    };
    parts.timeline = [](EditorState& state, ui::EditorViewState& view, QWidget* parent) -> QWidget* {
      return new TimelineView(state, view, parent);
    };
    ui::inspector::installInspectorPanel(parts,
                                         [](QWidget*) { return std::optional<std::filesystem::path>(); });
    w = openWindow(makePackage(dir / "Demo.korvane", 30), dir / "InProgress", parts);
    EditorState& s = w->state();
    // Regions of several kinds, after the part played (a speed region would make more ticks).
    s.edit([&] {
      s.setZoomRegions({ZoomRegionModel{Uuid::generate(), 20, 24}});
      s.setSpeedRegions({SpeedRegionModel{Uuid::generate(), 22, 25, 2.0}});
      s.setTrimRegions({TrimRegionModel{Uuid::generate(), 26, 27}});
    });
    s.addAnnotation(EditorAnnotationType::text, 12);
    s.addCodeTypingRegionAt(14);
    s.select(InspectorSelection{});
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The recording's pictures on the video row have come, so that none arrives during a tick.
    QWidget* lane = area()->visibleRows()[0].lane;
    ASSERT_TRUE(pumpUntil([&] {
      lane->repaint();
      const ThumbnailStrip* strip = lane->findChild<ThumbnailBand*>()->strip();
      if (!strip || strip->aspectRatio() == 0) return false;
      const double pps = area()->pixelsPerSecond();
      const QRect shown = lane->visibleRegion().boundingRect();
      const auto places =
          ThumbnailBand::places(QRectF(0, 4, s.clock().duration() * pps, lane->height() - 8),
                                strip->aspectRatio(), pps, s.clock().duration(), shown.left(), shown.right());
      return std::all_of(places.begin(), places.end(), [&](const auto& place) {
        return !strip->picture(place.time, lane->height() - 8).isNull();
      });
    }));
  }
  TimelineArea* area() { return w->window()->findChild<TimelineView*>()->area(); }
  template <class T = QWidget>
  T* named(const char* name) {
    T* found = w->window()->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  TempDir dir;
  std::unique_ptr<OpenWindow> w;
};

TEST_F(TickViewsTest, AMoveOfThePlayheadReachesOnlyTheViewsThatShowTime) {
  EditorState& s = w->state();
  QWidget* playheadLine = named("playheadLine");
  QWidget* headers = area()->visibleRows().front().header->parentWidget();
  const std::vector<View> views = {
      {"playhead line", playheadLine, true},
      {"time ruler", named("timeRuler"), true},
      {"video row", area()->visibleRows().front().lane, false},
      {"timeline lanes", area()->lanesWidget(), false},
      {"timeline headers", headers, false},
      {"timeline toolbar", named("timelineToolbar"), false},
      {"transport's time", named("currentTimeLabel"), true},
      {"transport bar", named("transportBar"), false},
      {"preview and its overlays", named("previewArea"), true},
      {"inspector", named("inspector"), false},
  };
  ViewDeliveries seen(w->window(), views, playheadLine);
  AllSignals stateSignals(&s);
  AllSignals viewStateSignals(&w->view());
  QSignalSpy times(&s.clock(), &PlaybackClock::timeChanged);
  QSignalSpy playing(&s.clock(), &PlaybackClock::playingChanged);
  QSignalSpy picturesCame(area()->visibleRows().front().lane->findChild<ThumbnailBand*>()->strip(),
                          &ThumbnailStrip::picturesChanged);

  constexpr int kTicks = 60;
  struct Event {
    const char* name;
    std::function<void()> before;  // not counted
    std::function<void(int)> step;
  };
  const Event events[] = {
      {"playing", [&] { s.togglePlayPause(); }, [&](int) { w->players.advanceAll(1.0 / 30, 1.0 / 30); }},
      {"stepping while paused", [&] { s.togglePlayPause(); }, [&](int i) { s.seek(2 + (i + 1) / 30.0); }},
  };
  for (const Event& e : events) {
    SCOPED_TRACE(e.name);
    e.before();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    seen.clear();
    stateSignals.clear();
    viewStateSignals.clear();
    times.clear();
    playing.clear();
    picturesCame.clear();
    const int layoutsBefore = area()->layoutCount();
    for (int i = 0; i < kTicks; ++i) {
      e.step(i);
      QCoreApplication::processEvents();
    }

    // Signals: the clock's time, once a tick; nothing from the editor's or the window's state.
    EXPECT_EQ(times.count(), kTicks);
    EXPECT_EQ(playing.count(), 0);
    EXPECT_EQ(stateSignals.delivered(), (std::map<std::string, int>{}));
    EXPECT_EQ(viewStateSignals.delivered(), (std::map<std::string, int>{}));
    // Layouts: none, in the timeline or anywhere in the window.
    EXPECT_EQ(area()->layoutCount() - layoutsBefore, 0);
    EXPECT_EQ(seen.layoutRequests, 0);
    // The playhead: one move a tick, its handle and line repainted in small pieces.
    EXPECT_EQ(seen.playheadMoves, kTicks);
    // Views × this event: what each repainted.
    for (const View& view : views) {
      SCOPED_TRACE(view.name);
      const int paints = seen.paints[view.name];
      if (std::string(view.name) == "video row") {
        // Repainted whole when more of the recording's pictures have come (the row and the lanes
        // under it), and only then.
        if (picturesCame.count() == 0) {
          EXPECT_EQ(paints, 0) << seen.details[view.name];
        }
        continue;
      }
      if (!view.showsTime) {
        EXPECT_EQ(paints, 0) << seen.details[view.name];
        continue;
      }
      if (view.root == playheadLine || std::string(view.name) == "time ruler") {
        EXPECT_GT(paints, 0);
        EXPECT_EQ(seen.widePaints[view.name], 0)
            << "only the playhead's stripe and handle: " << seen.details[view.name];
      }
      if (std::string(view.name) == "transport's time") {
        EXPECT_GT(paints, 0);
      }
    }
    EXPECT_EQ(seen.paints["the window itself"], 0) << seen.details["the window itself"];
  }
}

}  // namespace
}  // namespace korvane::test
