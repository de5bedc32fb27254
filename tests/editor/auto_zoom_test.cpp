// Zoom regions generated from the recorded clicks.

#include <gtest/gtest.h>

#include <cmath>

#include "editing_fixture.h"
#include "model/json_io.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::writeText;

MouseClickEvent click(double ms, double x = 960, double y = 540,
                      MouseClickEvent::ClickType type = MouseClickEvent::ClickType::mouseDown) {
  MouseClickEvent e;
  e.button = "left";
  e.cursorId = "arrow";
  e.processTimeMs = ms;
  e.type = type;
  e.x = x;
  e.y = y;
  return e;
}

std::string displayBounds(const std::string& bounds) {
  return R"({"recorders": [{"id": "channel-2-display", "type": "display", "sessions": [{"bounds": )" +
         bounds + "}]}]}";
}

// A package with the given clicks and metadata, opened without a screen
// video; the test sets the time base and the length itself.
struct Package {
  test::TempDir dir;
  std::unique_ptr<test::OpenedEditor> opened;

  Package(const std::vector<MouseClickEvent>& clicks, const std::optional<std::string>& metadata = {}) {
    fs::create_directories(dir / "recording");
    writeTelemetryFile(dir / "recording" / MouseClickEvent::fileName, clicks);
    if (metadata) writeText(dir / "recording" / "metadata.json", *metadata);
    opened = test::openEditor(dir.path());
  }
  EditorState& state() { return *opened->state; }
  void timeBase(double startMs, double durationMs, double seconds) {
    state().setTelemetryStart(startMs);
    state().setTelemetryDuration(durationMs);
    state().clock().setDuration(seconds);
  }
};

TEST(AutoZoomTest, RegionsFollowTheClicksOnTheTimeline) {
  struct Case {
    const char* name;
    std::vector<double> clickMs;
    double telemetryDurationMs;
    double duration;
    double zoomDuration;
    test::Spans expected;
  };
  const Case cases[] = {
      {"spread over the time base", {1000, 2000, 3000}, 4000, 40, 2, {{10, 12}, {20, 22}, {30, 32}}},
      {"a click after the last move", {5000}, 4000, 40, 2, {{39.5, 40}}},
      {"a click before the first move", {-1000}, 4000, 40, 2, {{0, 2}}},
      {"no time base: half the duration", {1000, 3000}, 0, 40, 2, {{20, 22}, {20, 22}}},
      {"no time base, short recording", {1000}, 0, 0.8, 2, {{0.3, 0.8}}},
      {"recording shorter than 0.3 s", {1000}, 4000, 0.25, 2, {}},
      {"zoom shorter than 0.3 s", {1000, 2000}, 4000, 40, 0.2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MouseClickEvent> clicks;
    for (double ms : c.clickMs) clicks.push_back(click(ms));
    Package p(clicks);
    EditorState& s = p.state();
    p.timeBase(0, c.telemetryDurationMs, c.duration);
    s.setAutoZoomDuration(c.zoomDuration);
    s.setAutoZoomScale(2.5);
    const std::int64_t version = s.zoomVersion();
    test::LogCapture log;
    s.generateAutoZoom();

    test::Spans spans = test::spansOf(s.zoomRegions());
    ASSERT_EQ(spans.size(), c.expected.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_NEAR(spans[i].first, c.expected[i].first, 1e-9);
      EXPECT_NEAR(spans[i].second, c.expected[i].second, 1e-9);
    }
    for (const ZoomRegionModel& r : s.zoomRegions()) {
      EXPECT_EQ(r.zoomScale, 2.5);
      EXPECT_EQ(std::pair(r.transitionIn, r.transitionOut), std::pair(0.5, 0.5));
      EXPECT_FALSE(r.instantTransition);
    }
    EXPECT_EQ(s.zoomVersion(), version + (c.expected.empty() ? 0 : 1)) << "the keyframes follow the regions";
    EXPECT_TRUE(log.contains("EditorState: generated " + std::to_string(c.expected.size()) +
                             " zoom regions from " + std::to_string(c.clickMs.size()) + " clicks"));
    EXPECT_EQ(s.undo(), !c.expected.empty()) << "one undo step when regions were made";
    EXPECT_TRUE(s.zoomRegions().empty());
  }
}

TEST(AutoZoomTest, FocusIsTheClicksPlaceInTheCapturedArea) {
  struct Case {
    const char* name;
    std::optional<std::string> metadata;
    double x, y;
    double focusX, focusY;
  };
  const Case cases[] = {
      {"full display", displayBounds(R"({"x": 0, "y": 0, "width": 1920, "height": 1080})"), 1920, 540, 1.0,
       0.5},
      {"window capture", displayBounds(R"({"x": 500, "y": 300, "width": 1000, "height": 500})"), 1000, 550,
       0.5, 0.5},
      {"outside the area, not clamped",
       displayBounds(R"({"x": 500, "y": 300, "width": 1000, "height": 500})"), 0, 300, -0.5, 0.0},
      {"no metadata: 1920 by 1080", std::nullopt, 960, 270, 0.5, 0.25},
      // A zero size would divide by zero; such bounds are not used.
      {"zero width", displayBounds(R"({"x": 0, "y": 0, "width": 0, "height": 500})"), 960, 270, 0.5, 0.25},
      {"zero height", displayBounds(R"({"x": 0, "y": 0, "width": 1000, "height": 0})"), 960, 270, 0.5, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package p({click(1000, c.x, c.y)}, c.metadata);
    p.timeBase(0, 4000, 40);
    p.state().generateAutoZoom();
    ASSERT_EQ(p.state().zoomRegions().size(), 1u);
    const ZoomRegionModel& r = p.state().zoomRegions()[0];
    EXPECT_TRUE(std::isfinite(r.focusX) && std::isfinite(r.focusY));
    EXPECT_DOUBLE_EQ(r.focusX, c.focusX);
    EXPECT_DOUBLE_EQ(r.focusY, c.focusY);
    EXPECT_TRUE(p.state().saveProject()) << "the generated regions can be saved";
  }
}

TEST(AutoZoomTest, OnlyEnabledMouseDownsCount) {
  Package p({click(1000), click(1100, 0, 0, MouseClickEvent::ClickType::mouseUp), click(2000), click(3000)});
  EditorState& s = p.state();
  p.timeBase(0, 4000, 40);
  s.setDisabledClickTimes({2000});
  test::LogCapture log;
  s.generateAutoZoom();
  EXPECT_EQ(test::spansOf(s.zoomRegions()), (test::Spans{{10, 12}, {30, 32}}));
  EXPECT_TRUE(log.contains("EditorState: generated 2 zoom regions from 2 clicks"));

  // Nothing usable at all: silence, and the regions stay.
  s.setDisabledClickTimes({1000, 2000, 3000});
  log.lines().clear();
  s.generateAutoZoom();
  EXPECT_EQ(s.zoomRegions().size(), 2u);
  EXPECT_TRUE(log.lines().empty());
}

TEST(AutoZoomTest, WithoutClickDataNothingChanges) {
  for (const char* content : {"", "[]", "{ broken"}) {
    SCOPED_TRACE(content);
    test::TempDir dir;
    if (*content) writeText(dir / "recording" / MouseClickEvent::fileName, content);
    auto opened = test::openEditor(dir.path());
    EditorState& s = *opened->state;
    s.clock().setDuration(10);
    s.addZoomRegion(1);
    test::LogCapture log;
    s.generateAutoZoom();
    EXPECT_TRUE(log.contains("EditorState: no click data for auto-zoom"));
    EXPECT_EQ(s.zoomRegions().size(), 1u);
  }
}

// "Zoom in on clicks": switched on, the clicks make the zoom regions; switched off, the regions
// still as they made them go and those the user changed stay. Each switch is one undo step, and
// the switch is saved with the project (left out while off).
TEST(AutoZoomTest, TheSwitchAppliesAtOnceAndIsSaved) {
  Package p({click(1000), click(2000), click(3000)});
  EditorState& s = p.state();
  p.timeBase(0, 4000, 40);
  ASSERT_TRUE(s.saveProject());
  EXPECT_FALSE(json::readFile(p.dir / "project.json").contains("autoZoomEnabled"));

  s.setZoomOnClicks(true);
  EXPECT_TRUE(s.autoZoomEnabled());
  EXPECT_EQ(test::spansOf(s.zoomRegions()), (test::Spans{{10, 12}, {20, 22}, {30, 32}}));
  EXPECT_TRUE(s.hasUnsavedChanges());
  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(s.autoZoomEnabled());
  EXPECT_TRUE(s.zoomRegions().empty());
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(s.autoZoomEnabled());
  ASSERT_EQ(s.zoomRegions().size(), 3u);

  ASSERT_TRUE(s.saveProject());
  EXPECT_EQ(json::readFile(p.dir / "project.json")["autoZoomEnabled"], true);
  {
    auto reopened = test::openEditor(p.dir.path());
    EXPECT_TRUE(reopened->state->autoZoomEnabled()) << "read back with the project";
  }

  // The user moves the second zoom; switching off takes away the two others.
  auto regions = s.zoomRegions();
  regions[1].startTime = 24;
  regions[1].endTime = 26;
  s.setZoomRegions(regions);
  s.setZoomOnClicks(false);
  EXPECT_FALSE(s.autoZoomEnabled());
  EXPECT_EQ(test::spansOf(s.zoomRegions()), (test::Spans{{24, 26}}));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.zoomRegions().size(), 3u);
  EXPECT_TRUE(s.autoZoomEnabled());
  ASSERT_TRUE(s.redo());

  ASSERT_TRUE(s.saveProject());
  EXPECT_FALSE(json::readFile(p.dir / "project.json").contains("autoZoomEnabled"));
  auto reopened = test::openEditor(p.dir.path());
  EXPECT_FALSE(reopened->state->autoZoomEnabled());
}

// Opening runs the generation when it is switched on and the project has no
// zoom regions, with the recording's own time base from its metadata.
TEST(AutoZoomTest, RunsWhileOpeningWhenSwitchedOn) {
  test::TempDir dir;
  const fs::path rec = dir / "recording";
  test::writeMovie(rec / "channel-2-display-0.mov", 3.0);
  writeText(rec / "metadata.json",
            R"({"sessions": [{"processTimeStartMs": 10000, "processTimeEndMs": 13000}], "recorders": []})");
  writeTelemetryFile(rec / MouseMoveEvent::fileName,
                     std::vector<MouseMoveEvent>{{0, 0, 1, 1}, {50000, 0, 1, 1}});  // not the time base
  writeTelemetryFile(rec / MouseClickEvent::fileName, std::vector{click(11000)});

  auto open = [&](bool enabled) {
    auto opened = std::make_unique<test::OpenedEditor>();
    EditorServices services = EditorServices::standard();
    services.makePlayer = opened->players.factory();
    services.writeThumbnail = nullptr;
    opened->state = std::make_unique<EditorState>(dir.path(), std::move(services));
    opened->state->setAutoZoomEnabled(enabled);
    EditorState* s = opened->state.get();
    EXPECT_TRUE(test::pumpUntil([s] { return s->isOpen(); }));
    return opened;
  };

  EXPECT_TRUE(open(false)->state->zoomRegions().empty()) << "off unless switched on";

  // Switched on in the saved project: the project file says so.
  writeText(dir / "project.json", R"({"autoZoomEnabled": true})");
  EXPECT_EQ(open(false)->state->zoomRegions().size(), 1u) << "the project's own switch";
  fs::remove(dir / "project.json");

  auto opened = open(true);
  EditorState& s = *opened->state;
  ASSERT_EQ(s.zoomRegions().size(), 1u);
  EXPECT_NEAR(s.zoomRegions()[0].startTime, s.clock().duration() / 3, 1e-9);
  ASSERT_TRUE(s.saveProject());

  // A project saved with regions is not regenerated.
  auto regions = s.zoomRegions();
  regions[0].startTime = 0.1;
  s.setZoomRegions(regions);
  ASSERT_TRUE(s.saveProject());
  opened.reset();
  auto reopened = open(true);
  ASSERT_EQ(reopened->state->zoomRegions().size(), 1u);
  EXPECT_EQ(reopened->state->zoomRegions()[0].startTime, 0.1);
}

}  // namespace
}  // namespace korvane
