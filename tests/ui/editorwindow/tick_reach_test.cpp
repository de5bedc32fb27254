// What each change reaches in an editor window with the real timeline: a tick of playback moves the
// clock's listeners and the playhead, and nothing is laid out; an edit repaints the rows that show
// what changed.

#include <QApplication>
#include <QPaintEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "analysis/thumbnail_strip.h"
#include "ui/timeline/pill_lane.h"
#include "ui/timeline/thumbnail_band.h"
#include "ui/timeline/timeline_view.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::timeline::PillLane;
using ui::timeline::ThumbnailBand;
using ui::timeline::TimelineArea;
using ui::timeline::TimelineView;

// Counts, per named widget of one window, the paints (with their rectangles), moves and layout
// requests it receives.
class Deliveries : public QObject {
 public:
  explicit Deliveries(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~Deliveries() override { qApp->removeEventFilter(this); }

  void clear() {
    paints.clear();
    moves.clear();
    layoutRequests = 0;
  }
  // The names of the lanes repainted.
  std::set<std::string> paintedLanes() const {
    std::set<std::string> names;
    for (const auto& [name, rects] : paints)
      if (name.find("Track") != std::string::npos) names.insert(name);
    return names;
  }

  std::map<std::string, std::vector<QRect>> paints;
  std::map<std::string, int> moves;
  int layoutRequests = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != window_ && !window_->isAncestorOf(widget))) return false;
    const std::string name = widget->objectName().toStdString();
    switch (event->type()) {
      case QEvent::Paint:
        paints[name].push_back(static_cast<QPaintEvent*>(event)->rect());
        break;
      case QEvent::Move:
        ++moves[name];
        break;
      case QEvent::LayoutRequest:
        ++layoutRequests;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* window_;
};

class TickReachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ContentViewParts parts;
    parts.timeline = [](EditorState& state, ui::EditorViewState& view, QWidget* parent) -> QWidget* {
      return new TimelineView(state, view, parent);
    };
    // The counts below are of what a tick or an edit sets off; an auto-save coming round on a
    // slow run (its timer runs from the opening) would add a signal of its own.
    w = openWindow(makePackage(dir / "Demo.korvane", 30), dir / "InProgress", parts,
                   [](EditorServices& services) { services.autoSaveInterval = std::chrono::hours(24); });
    EditorState& s = w->state();
    s.edit([&] {
      s.setZoomRegions({ZoomRegionModel{Uuid::generate(), 20, 24}});
      s.setSpeedRegions({SpeedRegionModel{Uuid::generate(), 22, 25, 2.0}});
      s.setTrimRegions({TrimRegionModel{Uuid::generate(), 26, 27}});
    });
    settle();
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
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  TimelineArea* area() { return w->window()->findChild<TimelineView*>()->area(); }
  FakeMediaPlayer* video() {
    return w->players.playerFor(dir / "Demo.korvane" / "recording" / "channel-2-display-0.mp4");
  }

  TempDir dir;
  std::unique_ptr<OpenWindow> w;
};

TEST_F(TickReachTest, ATickReachesTheClocksListenersAndAnEditTheRowsThatShowIt) {
  EditorState& s = w->state();
  ASSERT_NE(video(), nullptr);
  int stateSignals = 0;
  QObject::connect(&s, &EditorState::changed, [&] { ++stateSignals; });
  for (auto group :
       {&EditorState::canvasChanged, &EditorState::cursorChanged, &EditorState::captionStyleChanged,
        &EditorState::webcamChanged, &EditorState::audioMixChanged, &EditorState::regionsChanged,
        &EditorState::recordedInputChanged})
    QObject::connect(&s, group, [&] { ++stateSignals; });
  int ticks = 0;
  QObject::connect(&s.clock(), &PlaybackClock::timeChanged, [&] { ++ticks; });
  int picturesCame = 0;
  QObject::connect(area()->visibleRows()[0].lane->findChild<ThumbnailBand*>()->strip(),
                   &ThumbnailStrip::picturesChanged, [&] { ++picturesCame; });
  Deliveries seen(w->window());

  struct Case {
    const char* event;
    std::function<void()> act;
    int stateSignals;  // -1: some
    int ticks;
    int layouts;
    int playheadMoves;
    std::set<std::string> lanes;  // repainted beyond the playhead's stripe
  };
  const Case cases[] = {
      {"60 ticks while playing",
       [&] {
         s.togglePlayPause();
         settle();
         seen.clear();
         ticks = 0;
         for (int i = 0; i < 60; ++i) {
           w->players.advanceAll(1.0 / 30, 1.0 / 30);
           QCoreApplication::processEvents();
         }
       },
       0,
       60,
       0,
       60,
       {}},
      {"a zoom region's level",
       [&] {
         s.edit([&] {
           auto zooms = s.zoomRegions();
           zooms[0].zoomScale = 3;
           s.setZoomRegions(zooms);
         });
       },
       -1,
       0,
       0,
       0,
       {"zoomTrack"}},
      {"the microphone muted", [&] { s.setMicMuted(true); }, -1, 0, 0, 0, {"audioTrack_Mic"}},
      {"the timeline zoomed",
       [&] { w->view().setTimelineZoom(2); },
       0,
       0,
       1,
       1,
       {"videoTrack", "audioTrack_Mic", "audioTrack_System", "musicTrack", "zoomTrack", "speedTrack",
        "trimTrack", "annotationTrack", "codeTypingTrack"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    if (std::string(c.event) != "60 ticks while playing" && s.clock().isPlaying()) {
      s.togglePlayPause();
      settle();
    }
    settle();
    seen.clear();
    stateSignals = 0;
    ticks = 0;
    picturesCame = 0;
    const int layoutsBefore = area()->layoutCount();
    c.act();
    settle();
    if (c.stateSignals >= 0)
      EXPECT_EQ(stateSignals, c.stateSignals);
    else
      EXPECT_GT(stateSignals, 0);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(area()->layoutCount() - layoutsBefore, c.layouts);
    EXPECT_EQ(seen.moves["playheadLine"], c.playheadMoves);
    if (c.ticks > 0) {
      EXPECT_EQ(seen.layoutRequests, 0) << "nothing in the window is laid out again";
      // A lane repaints the playhead's stripe only: where the line was and where it is. The video
      // row repaints whole when more of the recording's pictures have come, and only then.
      for (const auto& [name, rects] : seen.paints) {
        if (name.find("Track") == std::string::npos) continue;
        const auto wide =
            std::count_if(rects.begin(), rects.end(), [](const QRect& r) { return r.width() > 8; });
        EXPECT_LE(wide, name == "videoTrack" ? picturesCame : 0) << name;
      }
      for (const QRect& r : seen.paints["timeRuler"]) EXPECT_LE(r.width(), 24);
    } else {
      EXPECT_EQ(seen.paintedLanes(), c.lanes);
    }
  }
}

}  // namespace
}  // namespace korvane::test
