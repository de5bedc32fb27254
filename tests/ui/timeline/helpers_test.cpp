// The timeline's arithmetic: packing, texts, ticks, waveform bars, annotation
// row repel and compaction, gain-region gestures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui::timeline {
namespace {

struct Item {
  Uuid id = Uuid::generate();
  double start = 0;
  double end = 0;
};

std::vector<int> rowsOf(const std::vector<Item>& items, int* count) {
  const LanePacking packing = computeLanes(
      items, [](const Item& i) { return i.start; }, [](const Item& i) { return i.end; });
  *count = packing.count;
  std::vector<int> rows;
  for (const Item& item : items) rows.push_back(packing.lanes.at(item.id));
  return rows;
}

TEST(LanePacking, FirstFitRowsForTableOfCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> spans;
    std::vector<int> rows;
    int count;
  };
  const std::vector<Case> cases = {
      {"touching shares a row", {{0, 2}, {1, 3}, {2, 4}}, {0, 1, 0}, 2},
      {"equal starts keep input order", {{1, 3}, {1, 2}}, {0, 1}, 2},
      {"short ones reuse the lower row", {{0, 10}, {1, 2}, {3, 4}}, {0, 1, 1}, 2},
      {"input order does not matter", {{3, 4}, {0, 10}, {1, 2}}, {1, 0, 1}, 2},
      {"three deep", {{0, 5}, {1, 5}, {2, 5}, {5, 6}}, {0, 1, 2, 0}, 3},
  };
  for (const Case& c : cases) {
    std::vector<Item> items;
    for (auto [s, e] : c.spans) items.push_back({Uuid::generate(), s, e});
    int count = 0;
    EXPECT_EQ(rowsOf(items, &count), c.rows) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
  int count = 0;
  EXPECT_TRUE(rowsOf({}, &count).empty());
  EXPECT_EQ(count, 1);
}

TEST(TimelineTexts, FormatTimeRoundsBeforeSplittingMinutes) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0:00.00"},      {5.2, "0:05.20"},    {65.456, "1:05.46"},  {600, "10:00.00"},  {3725, "62:05.00"},
      {59.996, "1:00.00"}, {59.994, "0:59.99"}, {119.999, "2:00.00"}, {0.005, "0:00.01"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(timelineFormatTime(seconds), text) << seconds;
}

TEST(TimelineTexts, PercentLabelsAreExact) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "100%"}, {0.29, "29%"},  {0.57, "57%"}, {0.5, "50%"},
      {1.5, "150%"}, {0.999, "99%"}, {0.0, "0%"},   {1.13, "113%"},
  };
  for (const auto& [level, text] : cases) EXPECT_EQ(percentLabel(level), text) << level;
}

TEST(TimelineTexts, ClickHelpNamesDisabledBeforeOutside) {
  render::ClickMarker marker;
  marker.time = 1.5;
  marker.inBounds = false;
  EXPECT_EQ(clickHelpText(marker), "Mouse click at 1.50s (outside recording frame)\nRight-click to toggle");
  marker.isEnabled = false;
  EXPECT_EQ(clickHelpText(marker), "Mouse click at 1.50s (disabled)\nRight-click to toggle");
  marker.inBounds = true;
  marker.isEnabled = true;
  marker.time = 12.345;
  EXPECT_EQ(clickHelpText(marker), "Mouse click at 12.35s\nRight-click to toggle");
}

// At every zoom of the timeline (8 to 320 pixels a second) labels lie 80 to 150 pixels apart,
// with ticks between them; the label step grows with the length shown.
TEST(RulerTicks, LabelsEvery80To150PixelsAtEveryScale) {
  for (double pps = 8; pps <= 320; pps *= 1.01) {
    const TickSpacing spacing = tickSpacing(pps);
    EXPECT_GE(spacing.major * pps, 80 - 1e-9) << pps;
    EXPECT_LE(spacing.major * pps, 150) << pps;
    const double between = spacing.major / spacing.interval;
    EXPECT_NEAR(between, std::round(between), 1e-9) << pps;
    EXPECT_GE(between, 3) << pps;
    EXPECT_GE(spacing.interval * pps, 16) << pps;
    // The labelled ticks of a 17 s recording are that far apart.
    const std::vector<RulerTick> ticks = rulerTicks(17, pps);
    std::vector<double> labelled;
    for (const RulerTick& tick : ticks)
      if (tick.major) labelled.push_back(tick.x);
    for (std::size_t i = 1; i < labelled.size(); ++i)
      EXPECT_NEAR(labelled[i] - labelled[i - 1], spacing.major * pps, 1e-6);
  }
}

TEST(RulerTicks, LabelsReadAsClockTimes) {
  auto labels = [](double duration, double pps) {
    std::vector<std::string> out;
    for (const RulerTick& tick : rulerTicks(duration, pps))
      if (tick.major) out.push_back(tick.label);
    return out;
  };
  // A 17 s recording at the default scale: a label every second, not only at 0:00 and 0:10.
  EXPECT_EQ(labels(17, 80).size(), 18u);
  EXPECT_EQ(labels(17, 80)[12], "0:12");
  EXPECT_EQ(labels(1, 320), (std::vector<std::string>{"0:00", "0:00.25", "0:00.50", "0:00.75", "0:01"}));
  EXPECT_EQ(labels(2, 200), (std::vector<std::string>{"0:00", "0:00.5", "0:01", "0:01.5", "0:02"}));
  EXPECT_EQ(labels(61, 8),
            (std::vector<std::string>{"0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00"}));
  // Long recordings: labels without hours, no drift at the end.
  const std::vector<RulerTick> ticks = rulerTicks(3725, 8);
  EXPECT_DOUBLE_EQ(ticks.back().x, 3724 * 8);
  EXPECT_EQ(labels(3725, 8).back(), "62:00");
  // Zero and negative lengths.
  ASSERT_EQ(rulerTicks(0, 80).size(), 1u);
  EXPECT_EQ(rulerTicks(0, 80)[0].label, "0:00");
  EXPECT_TRUE(rulerTicks(-1, 80).empty());
}

TEST(WaveformBars, LayoutOfBarsAndPlaceholder) {
  // No data: a 1-point line across the middle.
  auto layout = waveformLayout(nullptr, 100, 10, 100, 20);
  ASSERT_TRUE(layout.placeholder);
  EXPECT_EQ(layout.placeholder->y, 9.5);
  EXPECT_EQ(layout.placeholder->width, 100);
  EXPECT_EQ(layout.placeholder->opacity, 0.2);
  const std::vector<float> empty;
  EXPECT_TRUE(waveformLayout(&empty, 100, 10, 100, 20).placeholder);

  // 1 s of samples, loudest in the middle.
  std::vector<float> samples(100, 0.0f);
  samples[50] = 1.0f;
  samples[10] = 0.5f;
  EXPECT_TRUE(waveformLayout(&samples, 100, 0, 2, 20).bars.empty());
  EXPECT_FALSE(waveformLayout(&samples, 100, 0, 2, 20).placeholder);

  layout = waveformLayout(&samples, 100, 0, 100, 20);  // duration ≤ 0: the samples' own second
  ASSERT_EQ(layout.bars.size(), 40u);
  EXPECT_EQ(layout.bars[39].x, 97.5);
  EXPECT_EQ(layout.bars[0].width, 1.5);
  // Bar 20 covers 0.5…0.525 s: samples 50…52.
  EXPECT_DOUBLE_EQ(layout.bars[20].height, 17);
  EXPECT_DOUBLE_EQ(layout.bars[20].opacity, 0.8);
  EXPECT_DOUBLE_EQ(layout.bars[20].y, 1.5);
  // Neighbours share a boundary sample: bar 19 covers samples 47…50.
  EXPECT_DOUBLE_EQ(layout.bars[19].height, 17);
  EXPECT_DOUBLE_EQ(layout.bars[4].height, 8.5);  // 0.1…0.125 s holds the 0.5 peak
  EXPECT_DOUBLE_EQ(layout.bars[30].height, 1.5);
  EXPECT_DOUBLE_EQ(layout.bars[30].opacity, 0.35);

  // A duration longer than the audio: the bars past its end are stubs.
  layout = waveformLayout(&samples, 100, 2, 100, 20);
  EXPECT_DOUBLE_EQ(layout.bars[10].height, 17);  // 0.5 s is now bar 10
  for (std::size_t i = 21; i < layout.bars.size(); ++i) EXPECT_DOUBLE_EQ(layout.bars[i].height, 1.5) << i;
}

AnnotationModel laneNote(double start, double end, int lane) {
  AnnotationModel a;
  a.startTime = start;
  a.endTime = end;
  a.lane = lane;
  return a;
}

std::vector<int> lanesOf(const std::vector<AnnotationModel>& list) {
  std::vector<int> lanes;
  for (const auto& a : list) lanes.push_back(a.lane);
  return lanes;
}

TEST(AnnotationRows, RepelPushesCollisionsBreadthFirstOnce) {
  struct Case {
    const char* name;
    std::vector<AnnotationModel> list;  // the first is the dragged one
    int direction;
    std::vector<int> lanes;
  };
  const std::vector<Case> cases = {
      {"cascade down", {laneNote(0, 4, 1), laneNote(2, 6, 1), laneNote(5, 8, 2)}, +1, {1, 2, 3}},
      {"up from row 0 goes down", {laneNote(0, 4, 0), laneNote(2, 6, 0)}, -1, {0, 1}},
      {"push up", {laneNote(0, 4, 1), laneNote(2, 6, 1)}, -1, {1, 0}},
      {"direction 0", {laneNote(0, 4, 1), laneNote(2, 6, 1)}, 0, {1, 1}},
      {"touching is not pushed", {laneNote(0, 4, 1), laneNote(4, 6, 1)}, +1, {1, 1}},
      {"other rows stay", {laneNote(0, 4, 1), laneNote(2, 6, 3)}, +1, {1, 3}},
      {"only the dragged one", {laneNote(0, 4, 1)}, +1, {1}},
      // B and C both collide with A; C, pushed by A, is not pushed again by B.
      {"pushed once", {laneNote(0, 10, 0), laneNote(1, 3, 0), laneNote(2, 4, 0)}, +1, {0, 1, 1}},
  };
  for (Case c : cases) {
    const Uuid dragged = c.list.front().id;
    repelFromDragged(dragged, c.direction, c.list);
    EXPECT_EQ(lanesOf(c.list), c.lanes) << c.name;
  }
  std::vector<AnnotationModel> none;
  repelFromDragged(Uuid::generate(), 1, none);
  EXPECT_TRUE(none.empty());
}

TEST(AnnotationRows, CompactionIsFirstFitInOldRowOrder) {
  struct Case {
    const char* name;
    std::vector<AnnotationModel> list;
    std::vector<int> lanes;
  };
  const std::vector<Case> cases = {
      {"free rows close up", {laneNote(0, 2, 0), laneNote(3, 5, 2)}, {0, 0}},
      {"old rows decide the order", {laneNote(0, 5, 4), laneNote(2, 6, 1), laneNote(1, 6, 1)}, {2, 1, 0}},
      {"a vertical drag reorders", {laneNote(0, 5, 1), laneNote(1, 4, 0)}, {1, 0}},
      {"touching share a row", {laneNote(0, 2, 3), laneNote(2, 4, 5)}, {0, 0}},
      {"empty", {}, {}},
  };
  for (Case c : cases) {
    const std::vector<AnnotationModel> before = c.list;
    compactLanes(c.list);
    EXPECT_EQ(lanesOf(c.list), c.lanes) << c.name;
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(c.list[i].id, before[i].id) << c.name;
  }
}

TEST(SpanGestures, AddMoveAndHandlesStayInsideTheRecording) {
  // Double-clicks: 3 s, shorter at the end, never past the end.
  EXPECT_EQ(addedSpan(2, 10, 3, 0.3), (Span{2, 5}));
  EXPECT_EQ(addedSpan(9, 10, 3, 0.3), (Span{9, 10}));
  EXPECT_EQ(addedSpan(14, 10, 3, 0.3), (Span{9.7, 10}));
  EXPECT_EQ(addedSpan(-1, 10, 3, 0.3), (Span{0, 3}));
  EXPECT_FALSE(addedSpan(0, 0.2, 3, 0.3));
  // Moves keep their length; past either end they stop.
  EXPECT_EQ(movedSpan(2, 3, -5, 10), (Span{0, 3}));
  EXPECT_EQ(movedSpan(2, 3, 20, 10), (Span{7, 10}));
  EXPECT_EQ(movedSpan(2, 3, 1.5, 10), (Span{3.5, 6.5}));
  // Dragging out past the end and back again ends where it began.
  EXPECT_EQ(movedSpan(2, 3, 0, 10), (Span{2, 5}));
  // A region longer than the recording starts at 0.
  EXPECT_EQ(movedSpan(2, 12, 3, 10), (Span{0, 12}));
  // Handles keep the shortest length apart, the start never below 0 (the 0
  // clamp comes last), the end never past the end.
  EXPECT_DOUBLE_EQ(resizedStart(9, 5, 0.3), 4.7);
  EXPECT_DOUBLE_EQ(resizedStart(-2, 5, 0.3), 0);
  EXPECT_DOUBLE_EQ(resizedStart(1, 0.1, 0.2), 0);  // a region ending before 0.2 s
  EXPECT_DOUBLE_EQ(resizedEnd(0, 2, 10, 0.3), 2.3);
  EXPECT_DOUBLE_EQ(resizedEnd(12, 2, 10, 0.3), 10);
  EXPECT_DOUBLE_EQ(resizedEnd(6, 2, 10, 0.5), 6);
  // Fades: 0 … half the length.
  EXPECT_DOUBLE_EQ(clampedFade(-1, 4), 0);
  EXPECT_DOUBLE_EQ(clampedFade(3, 4), 2);
  EXPECT_DOUBLE_EQ(clampedFade(1, 4), 1);
  // Menu times: never negative or past `latest`; 0 without a scale.
  EXPECT_DOUBLE_EQ(clampedTime(400, 80, 10), 5);
  EXPECT_DOUBLE_EQ(clampedTime(2000, 80, 9.5), 9.5);
  EXPECT_DOUBLE_EQ(clampedTime(-40, 80, 10), 0);
  EXPECT_DOUBLE_EQ(clampedTime(400, 0, 10), 0);
}

TEST(MusicEdges, TheLeftEdgeTrimsTheFileAndTheRightOneStopsAtItsEnd) {
  // Region 4…8 s playing the file from 1 s on.
  EXPECT_EQ(musicResizedStart(5, 4, 8, 1), (MusicEdge{5, 2}));  // trims further in
  EXPECT_EQ(musicResizedStart(0, 4, 8, 1), (MusicEdge{3, 0}));  // stops at the file's start
  const MusicEdge late = musicResizedStart(9, 4, 8, 1);         // 0.2 s before the end
  EXPECT_DOUBLE_EQ(late.start, 7.8);
  EXPECT_DOUBLE_EQ(late.clipStart, 4.8);
  EXPECT_EQ(musicResizedStart(-1, 0.5, 8, 3), (MusicEdge{0, 2.5}));  // and never below 0
  // File 10 s long: the end stops at 4 + 10 − 1 = 13, at the recording's end, and 0.2 s after the start.
  EXPECT_DOUBLE_EQ(musicResizedEnd(20, 4, 1, 10, 30), 13);
  EXPECT_DOUBLE_EQ(musicResizedEnd(20, 4, 1, 10, 12), 12);
  EXPECT_DOUBLE_EQ(musicResizedEnd(1, 4, 1, 10, 30), 4.2);
}

TEST(AnnotationRows, VerticalDragRowsRoundHalvesAwayFromZero) {
  EXPECT_EQ(rowDelta(13, 28), 0);
  EXPECT_EQ(rowDelta(14, 28), 1);
  EXPECT_EQ(rowDelta(-14, 28), -1);
  EXPECT_EQ(rowDelta(60, 28), 2);
  EXPECT_EQ(pushDirection(0), 1);
  EXPECT_EQ(pushDirection(-1), 1);
  EXPECT_EQ(pushDirection(1), -1);
}

}  // namespace
}  // namespace korvane::ui::timeline
