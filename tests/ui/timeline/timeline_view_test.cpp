// The timeline widget on an opened project: rows, zoom, ruler, header column,
// playhead follow, mute, the waveform in the picture, and gain pills edited
// with the mouse and the menus.

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

#include "ui/icons/themed_icons.h"
#include "ui/timeline/audio_track_lane.h"
#include "ui/timeline/timeline_fixture.h"
#include "ui/timeline/timeline_helpers.h"
#include "ui/timeline/timeline_view.h"

namespace korvane::ui::timeline {
namespace {

TEST_F(TimelineTest, RowsInOrderWithHeightsFromTheirPacking) {
  auto names = [this] {
    std::vector<std::string> out;
    for (const auto& row : area()->visibleRows())
      out.push_back(row.name.toStdString() + ":" + std::to_string(int(row.height)));
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Video:56", "Mic:28", "System:28", "Audio:28", "Zoom:28",
                                               "Speed:28", "Trim:28", "Annotations:28", "Code:28"}));
  std::vector<ZoomRegionModel> zooms(3);
  for (int i = 0; i < 3; ++i) {
    zooms[i].startTime = i;
    zooms[i].endTime = 5;
  }
  std::vector<AnnotationModel> notes(3);
  const int lanes[] = {-2, 0, 3};
  for (int i = 0; i < 3; ++i) {
    notes[i].startTime = 0;
    notes[i].endTime = 1;
    notes[i].lane = lanes[i];
  }
  state().edit([&] {
    state().setZoomRegions(zooms);
    state().setAnnotations(notes);
  });
  state().setWebcamURL(dir / "webcam.mp4");
  EXPECT_EQ(names(),
            (std::vector<std::string>{"Video:56", "Mic:28", "System:28", "Audio:28", "Camera:56", "Zoom:84",
                                      "Speed:28", "Trim:28", "Annotations:112", "Code:28"}));
  // Headers and lanes line up.
  for (const auto& row : area()->visibleRows())
    EXPECT_EQ(row.header->geometry().top(), row.lane->geometry().top());
}

// How many pixels of the button's icon are drawn, and how many of them are mostly `red`,
// `green`, `blue` (within 40 per channel).
struct Drawn {
  int pixels = 0;
  int inColour = 0;
};
Drawn drawnIcon(QAbstractButton* button, QColor colour) {
  const QImage image =
      button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
  Drawn drawn;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 128) continue;
      ++drawn.pixels;
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        ++drawn.inColour;
    }
  return drawn;
}

// The zoom and mute buttons show icons of the icon theme by their freedesktop names, not
// characters; a muted track's icon is red.
TEST_F(TimelineTest, ZoomAndMuteButtonsShowThemeIconsNotCharacters) {
  const struct {
    const char* button;
    const char* icon;
  } cases[] = {{"zoomOut", "zoom-out"},
               {"zoomIn", "zoom-in"},
               {"muteMic", "audio-volume-high"},
               {"muteSystem", "audio-volume-high"},
               {"muteAudio", "audio-volume-high"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto* button = child(c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "");
    EXPECT_EQ(button->property("iconName").toString(), c.icon);
    // From the theme (Adwaita here), in its monochrome form drawn light on the dark window.
    EXPECT_EQ(ui::iconSource(c.icon), ui::IconSource::themeSymbolic);
    const Drawn drawn = drawnIcon(button, Qt::white);
    EXPECT_GT(drawn.pixels, 15);
    EXPECT_EQ(drawn.inColour, drawn.pixels);
  }
  child("muteMic")->click();
  EXPECT_EQ(child("muteMic")->text(), "");
  const Drawn muted = drawnIcon(child("muteMic"), QColor(255, 69, 58));
  EXPECT_GT(muted.pixels, 15);
  EXPECT_EQ(muted.inColour, muted.pixels);
}

TEST_F(TimelineTest, ZoomButtonsSliderFitAndWheel) {
  EXPECT_DOUBLE_EQ(area()->pixelsPerSecond(), 80);
  viewState.setTimelineZoom(0.2);
  child("zoomOut")->click();
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), 0.1);
  EXPECT_DOUBLE_EQ(area()->pixelsPerSecond(), 10);
  viewState.setTimelineZoom(3.9);
  child("zoomIn")->click();
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), 4.0);
  EXPECT_EQ(child<QSlider>("zoomSlider")->value(), 4000);
  child<QSlider>("zoomSlider")->setValue(2000);
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), 2.0);

  // Fit follows the width shown now.
  state().setTimelineHeaderWidth(100);
  child("fit")->click();
  EXPECT_NEAR(viewState.timelineZoom(), (area()->width() - 100 - 20) / 800.0, 1e-9);
  view->resize(1600, 420);
  QApplication::processEvents();
  child("fit")->click();
  EXPECT_NEAR(viewState.timelineZoom(), (area()->width() - 100 - 20) / 800.0, 1e-9);
  EXPECT_GT(viewState.timelineZoom(), 1.7);
  const double fitted = viewState.timelineZoom();
  state().clock().setDuration(0);
  child("fit")->click();
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), fitted);

  // Wheel: 0.01 is ignored, 0.011 zooms; a delta of 100 stops at 4.
  viewState.setTimelineZoom(1);
  area()->wheelZoom(0.01);
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), 1);
  area()->wheelZoom(0.011);
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), 1.0011);
  area()->wheelZoom(100);
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), 4);
  viewState.setTimelineZoom(1);
  QWheelEvent wheel(QPointF(300, 100), area()->mapToGlobal(QPointF(300, 100)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(area()->viewport(), &wheel);
  EXPECT_NEAR(viewState.timelineZoom(), 1.1, 1e-9);
  EXPECT_FALSE(state().hasUnsavedChanges());
}

TEST_F(TimelineTest, AWheelNotchScrollsTheLanesByAboutALane) {
  view->resize(800, 150);  // room for a few rows only
  viewState.setTimelineZoom(4);
  QApplication::processEvents();
  QScrollBar* vertical = area()->verticalScrollBar();
  QScrollBar* horizontal = area()->horizontalScrollBar();
  ASSERT_GT(vertical->maximum(), 2 * TimelineView::kTrackHeight);
  ASSERT_GT(horizontal->maximum(), 100);
  const struct {
    QPoint delta;
    QScrollBar* bar;
    int atLeast;
  } cases[] = {{QPoint(0, -120), vertical, int(TimelineView::kTrackHeight)},
               {QPoint(-120, 0), horizontal, 40}};
  for (const auto& c : cases) {
    c.bar->setValue(0);
    QWheelEvent wheel(QPointF(300, 100), area()->mapToGlobal(QPointF(300, 100)), QPoint(), c.delta,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area()->viewport(), &wheel);
    EXPECT_GE(c.bar->value(), c.atLeast) << c.bar->orientation();
  }
  EXPECT_DOUBLE_EQ(viewState.timelineZoom(), 4);  // scrolling, not zooming
}

TEST_F(TimelineTest, ContentFillsTheVisibleWidth) {
  state().setTimelineHeaderWidth(100);
  view->resize(400, 420);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(area()->contentWidth(), 800);
  state().clock().setDuration(2);
  EXPECT_DOUBLE_EQ(area()->contentWidth(), area()->width() - 110);
}

TEST_F(TimelineTest, TheRulerSeeksWithinTheRecording) {
  TimeRuler* ruler = area()->ruler();
  click(ruler, QPointF(400, 10));
  EXPECT_DOUBLE_EQ(state().clock().currentTime(), 5);
  drag(ruler, QPointF(100, 10), {QPointF(300, 10), QPointF(5000, 12)});
  EXPECT_DOUBLE_EQ(state().clock().currentTime(), state().clock().duration());
  drag(ruler, QPointF(100, 10), {QPointF(-50, 10)});
  EXPECT_DOUBLE_EQ(state().clock().currentTime(), 0);
}

TEST_F(TimelineTest, HeaderResizeClampsAndMarksTheProjectChangedOnRelease) {
  QWidget* handle = area()->resizeHandle();
  state().setTimelineHeaderWidth(100);
  send(handle, QEvent::MouseButtonPress, QPointF(2, 50), Qt::LeftButton, Qt::LeftButton);
  send(handle, QEvent::MouseMove, QPointF(52, 50), Qt::NoButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(state().timelineHeaderWidth(), 150);
  send(handle, QEvent::MouseMove, QPointF(502, 50), Qt::NoButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(state().timelineHeaderWidth(), 200);
  EXPECT_FALSE(state().hasUnsavedChanges());
  send(handle, QEvent::MouseButtonRelease, QPointF(502, 50), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(state().hasUnsavedChanges());
  // The handle moved with the column; a drag far left stops at 60.
  drag(handle, QPointF(2, 50), {QPointF(-498, 50)});
  EXPECT_DOUBLE_EQ(state().timelineHeaderWidth(), 60);
  EXPECT_EQ(area()->resizeHandle()->x(), 60);
  EXPECT_EQ(area()->visibleRows().front().header->width(), 60);
}

TEST_F(TimelineTest, ThePlayheadIsFollowedOnlyWhilePlaying) {
  state().clock().setDuration(100);  // 8000 points at zoom 1
  QScrollBar* bar = area()->horizontalScrollBar();
  const double visible = bar->pageStep();
  state().clock().setCurrentTime((visible - 5) / 80);
  EXPECT_EQ(bar->value(), 0);  // paused
  state().clock().setIsPlaying(true);
  state().clock().setCurrentTime((visible - 5) / 80);
  state().clock().setCurrentTime((visible - 4) / 80);
  EXPECT_NEAR(bar->value(), (visible - 4) - visible * 0.125, 1);
  state().clock().setCurrentTime(99.9);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(bar->maximum(), std::lround(8000 - visible));
  // The ruler and the lanes scroll together.
  EXPECT_EQ(area()->ruler()->x(), -bar->value());
  EXPECT_EQ(area()->lanesWidget()->x(), -bar->value());
}

TEST(PlayheadFollow, TargetsForTableOfCases) {
  struct Case {
    double playhead, scroll, visible, duration, pps;
    std::optional<double> target;
  };
  const std::vector<Case> cases = {
      {995, 0, 1000, 30, 80, 870},       // 2400 points long: one eighth from the left
      {989, 0, 1000, 30, 80, {}},        // still well inside
      {990, 0, 1000, 10, 80, 865},       // fits the width: still moves
      {2390, 1300, 1000, 30, 80, 1400},  // near the end: stops where the end meets the edge
      {50, 0, 40, 10, 80, 45},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(followScrollTarget(c.playhead, c.scroll, c.visible, c.duration, c.pps), c.target) << c.playhead;
  }
}

TEST_F(TimelineTest, MuteButtonsFlipTheTrackWithoutMarkingTheProjectChanged) {
  auto* mute = child("muteMic");
  ASSERT_NE(mute, nullptr);
  EXPECT_EQ(mute->toolTip(), "Mute Mic");
  mute->click();
  EXPECT_TRUE(state().micMuted());
  EXPECT_EQ(mute->toolTip(), "Unmute Mic");
  EXPECT_EQ(mute->property("iconName").toString(), "audio-volume-muted");
  child("muteAudio")->click();
  EXPECT_TRUE(state().bgMusicMuted());
  // The lane's own menu does the same.
  std::unique_ptr<QMenu> menu(mic()->buildMenu(QPointF(400, 14)));
  actionNamed(menu.get(), "Unmute Track")->trigger();
  EXPECT_FALSE(state().micMuted());
  EXPECT_FALSE(state().hasUnsavedChanges());
}

TEST_F(TimelineTest, TheMicLaneShowsTheSineFileAsBars) {
  ASSERT_TRUE(state().micWaveform());
  ASSERT_TRUE(test::pumpUntil([this] { return state().micWaveform()->isLoaded(); }));
  QApplication::processEvents();
  const QImage image = mic()->grab().toImage();
  // Bars begin 6 points in; at 5 s (x ≈ 400) take one bar and the gap after it.
  const int slot = static_cast<int>((400 - 6) / 2.5);
  const int barX = static_cast<int>(6 + 2.5 * slot + 0.75);
  const int gapX = static_cast<int>(6 + 2.5 * slot + 2.0);
  const QColor bar = image.pixelColor(barX, 6);
  const QColor gap = image.pixelColor(gapX, 6);
  EXPECT_GT(bar.green(), gap.green() + 40) << bar.name().toStdString() << " " << gap.name().toStdString();
  // A steady tone is loud all along: the bars are tall near both ends too.
  const QColor late = image.pixelColor(static_cast<int>(6 + 2.5 * 300 + 0.75), 6);
  EXPECT_GT(late.green(), gap.green() + 40);
  // Without a file the lane says so and draws no bar.
  const QImage system = area()->systemLane()->grab().toImage();
  EXPECT_EQ(system.pixelColor(barX, 6), system.pixelColor(gapX, 6));
}

TEST_F(TimelineTest, GainPillsAddedByDoubleClickAndMenuAsOneUndoStepEach) {
  state().select(InspectorSelection::of(InspectorSelection::Kind::micAudio));
  send(mic(), QEvent::MouseButtonDblClick, QPointF(400, 14), Qt::LeftButton, Qt::LeftButton);
  send(mic(), QEvent::MouseButtonDblClick, QPointF(160, 14), Qt::LeftButton, Qt::LeftButton);
  auto regions = state().micGainRegions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_DOUBLE_EQ(regions[0].startTime, 2);  // sorted by start
  EXPECT_DOUBLE_EQ(regions[0].endTime, 5);
  EXPECT_DOUBLE_EQ(regions[0].gain, 0.5);
  EXPECT_EQ(regions[0].label(), "-6.0 dB");
  EXPECT_DOUBLE_EQ(regions[1].startTime, 5);
  EXPECT_EQ(state().inspectorSelection().kind, InspectorSelection::Kind::micAudio);  // not selected
  EXPECT_TRUE(state().hasUnsavedChanges());
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(state().micGainRegions().size(), 1u);

  // Past the end: the region still lies inside the recording.
  send(mic(), QEvent::MouseButtonDblClick, QPointF(5000, 14), Qt::LeftButton, Qt::LeftButton);
  regions = state().micGainRegions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_NEAR(regions[1].startTime, state().clock().duration() - 0.3, 1e-9);
  EXPECT_DOUBLE_EQ(regions[1].endTime, state().clock().duration());

  std::unique_ptr<QMenu> menu(mic()->buildMenu(QPointF(80, 14)));
  QAction* add = actionNamed(menu.get(), "Add Gain Region at 0:01.00");
  ASSERT_NE(add, nullptr);
  add->trigger();
  regions = state().micGainRegions();
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_DOUBLE_EQ(regions[0].startTime, 1);
  EXPECT_DOUBLE_EQ(regions[0].endTime, 4);

  // A lane without its file takes no edits and offers no menu.
  send(area()->systemLane(), QEvent::MouseButtonDblClick, QPointF(160, 14), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(state().systemGainRegions().empty());
  EXPECT_EQ(area()->systemLane()->buildMenu(QPointF(160, 14)), nullptr);
}

TEST_F(TimelineTest, GainPillSelectHandlesAndMoves) {
  state().addMicGainRegion(2, 5, 0.5);
  const Uuid id = state().micGainRegions().at(0).id;
  auto region = [this] { return state().micGainRegions().at(0); };

  click(mic(), QPointF(240, 14));  // the pill's middle
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection::micGainRegion(id));
  click(mic(), QPointF(600, 14));  // the bar beside it
  EXPECT_EQ(state().inspectorSelection().kind, InspectorSelection::Kind::micAudio);

  // Left handle past the end stops 0.3 s before it; the right one past the
  // start stops 0.3 s after it, and past the recording at its end.
  drag(mic(), QPointF(164, 14), {QPointF(170, 14), QPointF(1000, 14)});
  EXPECT_NEAR(region().startTime, 4.7, 1e-9);
  drag(mic(), QPointF(396, 14), {QPointF(390, 14), QPointF(0, 14)});
  EXPECT_NEAR(region().endTime, 5.0, 1e-9);
  EXPECT_NEAR(region().startTime, 4.7, 1e-9);
  drag(mic(), QPointF(396, 14), {QPointF(2000, 14)});
  EXPECT_DOUBLE_EQ(region().endTime, state().clock().duration());
  drag(mic(), QPointF(380, 14), {QPointF(370, 14), QPointF(-500, 14)});
  EXPECT_DOUBLE_EQ(region().startTime, 0);
  EXPECT_NEAR(region().endTime, state().clock().duration(), 1e-9);

  // A move keeps the length it had when it began, whatever happens on the way.
  state().setMicGainRegions({});
  state().addMicGainRegion(2, 5, 0.5);
  drag(mic(), QPointF(240, 14), {QPointF(250, 14), QPointF(-2000, 14), QPointF(3000, 14), QPointF(320, 14)});
  EXPECT_DOUBLE_EQ(region().startTime, 3);
  EXPECT_DOUBLE_EQ(region().endTime, 6);
  // While it moves the model follows the pointer; the whole drag is one undo step.
  send(mic(), QEvent::MouseButtonPress, QPointF(320, 14), Qt::LeftButton, Qt::LeftButton);
  send(mic(), QEvent::MouseMove, QPointF(400, 14), Qt::NoButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(region().startTime, 4);
  send(mic(), QEvent::MouseMove, QPointF(2000, 14), Qt::NoButton, Qt::LeftButton);
  EXPECT_NEAR(region().startTime, state().clock().duration() - 3, 1e-9);
  send(mic(), QEvent::MouseButtonRelease, QPointF(2000, 14), Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(region().endTime, state().clock().duration(), 1e-9);
  ASSERT_TRUE(state().undo());
  EXPECT_DOUBLE_EQ(region().startTime, 3);
  EXPECT_DOUBLE_EQ(region().endTime, 6);
}

TEST_F(TimelineTest, SetGainPresetsAndRemoval) {
  state().addMicGainRegion(2, 5, 0.5);
  auto region = [this] { return state().micGainRegions().at(0); };
  const std::vector<std::pair<QString, double>> presets = {{"Mute", 0.0}, {"-12 dB", 0.25}, {"-3 dB", 0.71},
                                                           {"0 dB", 1.0}, {"+3 dB", 1.41},  {"+9 dB", 2.83}};
  for (const auto& [title, gain] : presets) {
    std::unique_ptr<QMenu> menu(mic()->buildMenu(QPointF(240, 14)));
    ASSERT_EQ(menu->actions().at(0)->text(), "Remove Gain Region");
    QAction* submenu = actionNamed(menu.get(), "Set Gain");
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(submenu->menu()->actions().size(), 8);
    actionNamed(submenu->menu(), title)->trigger();
    EXPECT_DOUBLE_EQ(region().gain, gain) << title.toStdString();
  }
  EXPECT_EQ(region().label(), "+9.0 dB");
  ASSERT_TRUE(state().undo());
  EXPECT_DOUBLE_EQ(region().gain, 1.41);
  std::unique_ptr<QMenu> menu(mic()->buildMenu(QPointF(240, 14)));
  menu->actions().at(0)->trigger();
  EXPECT_TRUE(state().micGainRegions().empty());
}

}  // namespace
}  // namespace korvane::ui::timeline
