// The per-time queries shared by the preview and the export, as tables of
// cases on a state whose regions and telemetry the tests set directly.

#include <gtest/gtest.h>

#include <cmath>

#include "editor_fixture.h"

namespace korvane {
namespace {

using test::TempDir;

// An editor opened on an empty folder: initial values, nothing loaded.
class RenderQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override { opened_ = test::openEditor(dir_.path()); }
  EditorState& state() { return *opened_->state; }

  // Recorded times in milliseconds are timeline seconds × 1000.
  void useMillisecondTimeBase(double duration) {
    state().setDuration(duration);
    state().setTelemetryStart(0);
    state().setTelemetryDuration(duration * 1000);
  }

  TempDir dir_;
  std::unique_ptr<test::OpenedEditor> opened_;
};

TEST_F(RenderQueriesTest, TrimsAndSpeed) {
  EditorState& s = state();
  EXPECT_FALSE(s.isTimeTrimmed(3));
  EXPECT_EQ(s.speedAt(3), 1.0);
  s.setTrimRegions({{Uuid::generate(), 2.0, 4.0}, {Uuid::generate(), 6.0, 6.0}});
  s.setSpeedRegions({{Uuid::generate(), 1.0, 3.0, 2.0}, {Uuid::generate(), 2.0, 4.0, 0.5}});
  const struct {
    double t;
    bool trimmed;
    double speed;
  } cases[] = {{0.5, false, 1.0}, {1.0, false, 2.0}, {1.99, false, 2.0}, {2.0, true, 2.0}, {2.5, true, 2.0},
               {3.0, true, 0.5},  {3.99, true, 0.5}, {4.0, false, 1.0},  {6.0, false, 1.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(s.isTimeTrimmed(c.t), c.trimmed) << c.t;
    EXPECT_EQ(s.speedAt(c.t), c.speed) << c.t;
  }
}

TEST_F(RenderQueriesTest, ScreenTransformAtThePlayhead) {
  EditorState& s = state();
  EXPECT_EQ(s.currentScreenTransform(), (AnimatableTransform{0.5, 0.5, 1.0}));
  ZoomRegionModel zoom;
  zoom.startTime = 2;
  zoom.endTime = 6;
  zoom.zoomScale = 2;
  zoom.focusX = 0.3;
  zoom.focusY = 0.7;
  s.setZoomRegions({zoom});
  s.rebuildZoomKeyframes();
  s.setCurrentTime(4);
  EXPECT_EQ(s.currentScreenTransform(), (AnimatableTransform{0.3, 0.7, 2.0}));
  s.setCurrentTime(0);
  EXPECT_EQ(s.currentScreenTransform().scale, 1.0);
}

CameraPositionModel camera(double start, double end, double x, double y, double opacity, double size,
                           std::string shape = "square") {
  CameraPositionModel p;
  p.startTime = start;
  p.endTime = end;
  p.positionX = x;
  p.positionY = y;
  p.opacity = opacity;
  p.size = size;
  p.shape = std::move(shape);
  return p;
}

TEST_F(RenderQueriesTest, CameraStateEasesBetweenPositions) {
  EditorState& s = state();
  s.setWebcamPositionX(0.8);
  s.setWebcamPositionY(0.2);
  s.setWebcamBaseOpacity(1.0);
  const EditorState::CameraState base{0.8, 0.2, 1.0, 1.0};
  EXPECT_EQ(s.cameraState(3), base) << "no positions";

  // One at [0, 5), whose predecessor is the default state, and one at
  // [10, 12) after it; smoothstep(0.5) is 0.5.
  s.setCameraPositions({camera(0, 5, 0.0, 0.0, 0.0, 2.0), camera(10, 12, 1.0, 1.0, 1.0, 1.0)});
  const struct {
    double t;
    EditorState::CameraState expected;
  } cases[] = {
      {0.0, base},
      {2.5, {0.4, 0.1, 0.5, 1.5}},
      {5.0, {0.0, 0.0, 0.0, 2.0}},  // ended: held
      {9.0, {0.0, 0.0, 0.0, 2.0}},
      {11.0, {0.5, 0.5, 0.5, 1.5}},
      {12.0, {1.0, 1.0, 1.0, 1.0}},
      {-1.0, base},
  };
  for (const auto& c : cases) {
    const EditorState::CameraState got = s.cameraState(c.t);
    EXPECT_NEAR(got.x, c.expected.x, 1e-12) << c.t;
    EXPECT_NEAR(got.y, c.expected.y, 1e-12) << c.t;
    EXPECT_NEAR(got.opacity, c.expected.opacity, 1e-12) << c.t;
    EXPECT_NEAR(got.size, c.expected.size, 1e-12) << c.t;
  }
  // A quarter of the way, smoothstep gives 0.15625.
  EXPECT_NEAR(s.cameraState(1.25).x, 0.8 - 0.15625 * 0.8, 1e-12);

  // A position whose end is not after its start never holds a time, yet it
  // is the last one ended.
  s.setCameraPositions({camera(0, 5, 0.0, 0.0, 0.0, 2.0), camera(7, 7, 0.3, 0.3, 0.3, 0.3)});
  EXPECT_EQ(s.cameraState(7), (EditorState::CameraState{0.3, 0.3, 0.3, 0.3}));
  EXPECT_EQ(s.cameraState(6.5), (EditorState::CameraState{0.0, 0.0, 0.0, 2.0}));
}

TEST_F(RenderQueriesTest, CameraShapesAndRectangles) {
  EditorState& s = state();
  s.setWebcamShape("square");
  s.setCameraPositions({camera(2, 4, 0, 0, 1, 1, "vertical"), camera(6, 8, 0, 0, 1, 1, "horizontal")});
  const struct {
    double t;
    const char* shape;
  } shapes[] = {{1, "square"},     {2, "vertical"},   {3.99, "vertical"}, {4, "vertical"},
                {5.9, "vertical"}, {6, "horizontal"}, {8, "horizontal"},  {100, "horizontal"}};
  for (const auto& c : shapes) EXPECT_EQ(s.cameraEffectiveShape(c.t), c.shape) << c.t;

  // From the project's square to a horizontal frame over [0, 2), base 90.
  s.setCameraPositions({camera(0, 2, 0, 0, 1, 1, "horizontal")});
  const struct {
    double t;
    SizeD size;
  } rects[] = {{0, {90, 90}}, {1, {125, 90}}, {2, {160, 90}}, {50, {160, 90}}};
  for (const auto& c : rects) {
    const SizeD got = s.cameraRectSize(c.t, 90);
    EXPECT_NEAR(got.width, c.size.width, 1e-9) << c.t;
    EXPECT_NEAR(got.height, c.size.height, 1e-9) << c.t;
  }
  s.setCameraPositions({});
  s.setWebcamShape("vertical");
  EXPECT_EQ(s.cameraRectSize(3, 90), (SizeD{90, 160}));
}

TEST_F(RenderQueriesTest, ResolveShape) {
  EditorState& s = state();
  const struct {
    const char* shape;
    SizeD natural;
    SizeD size;
  } cases[] = {
      {"square", {16, 9}, {200, 200}},
      {"circle", {16, 9}, {200, 200}},
      {"horizontal", {16, 9}, {355.5555555555556, 200}},
      {"vertical", {16, 9}, {200, 355.5555555555556}},
      {"original", {1280, 720}, {355.5555555555556, 200}},
      {"original", {720, 1280}, {200, 355.5555555555556}},
      {"original", {0, 0}, {200, 200}},
      {"original", {NAN, 100}, {200, 20000}},
  };
  for (const auto& c : cases) {
    s.setWebcamNaturalSize(c.natural);
    const SizeD got = s.resolveShape(c.shape, 200);
    EXPECT_NEAR(got.width, c.size.width, 1e-9) << c.shape << " " << c.natural.width;
    EXPECT_NEAR(got.height, c.size.height, 1e-9) << c.shape << " " << c.natural.width;
  }
}

TEST_F(RenderQueriesTest, CursorFadesWhenThePointerRests) {
  EditorState& s = state();
  const auto moves = [](std::initializer_list<double> seconds) {
    std::vector<MouseMoveEvent> list;
    for (double t : seconds) list.push_back({t * 1000, 0, 0, 0});
    return list;
  };
  EXPECT_EQ(s.cursorOpacity(5), 1.0) << "no moves";
  s.setMouseMoves(moves({1, 10}));
  EXPECT_EQ(s.cursorOpacity(5), 1.0) << "no time base";
  useMillisecondTimeBase(20);

  const struct {
    double t;
    double opacity;
  } cases[] = {{0.5, 1},    {1.5, 1}, {2.0, 1},  {2.15, 0.5},  {2.3, 0},  {5, 0}, {9.5, 0},
               {9.75, 0.5}, {10, 1},  {10.9, 1}, {11.15, 0.5}, {11.3, 0}, {19, 0}};
  for (const auto& c : cases) EXPECT_NEAR(s.cursorOpacity(c.t), c.opacity, 1e-9) << c.t;

  s.setMouseMoves(moves({1, 2.5}));
  EXPECT_EQ(s.cursorOpacity(2.2), 1.0) << "moves less than 2 s apart keep it shown";
}

TEST_F(RenderQueriesTest, ActiveClicks) {
  EditorState& s = state();
  const auto click = [](double seconds, double x, double y) {
    MouseClickEvent e;
    e.processTimeMs = seconds * 1000;
    e.x = x;
    e.y = y;
    return e;
  };
  s.setMouseClicks({click(1.0, 200, 100), click(1.2, 2100, 50), click(1.5, 600, 300)});
  EXPECT_TRUE(s.activeClicks(1.1, 0.5).empty()) << "no time base";
  useMillisecondTimeBase(10);
  s.setCaptureOriginX(100);
  s.setCaptureOriginY(50);
  s.setRecordingWidth(1000);
  s.setRecordingHeight(500);
  s.setDisabledClickTimes({1500});

  using Clicks = std::vector<EditorState::ActiveClick>;
  const struct {
    double t;
    Clicks clicks;
  } cases[] = {
      {0.99, {}},
      {1.0, {{0.1, 0.1, 1.0}}},
      {1.25, {{0.1, 0.1, 0.5}, {2.0, 0.0, 0.9}}},  // outside the captured area, not clamped
      {1.5, {{2.0, 0.0, 0.4}}},                    // the first is exactly 0.5 s old: ended
      {1.6, {{2.0, 0.0, 0.2}}},                    // the disabled one never shows
      {3.0, {}},
  };
  for (const auto& c : cases) {
    const Clicks got = s.activeClicks(c.t, 0.5);
    ASSERT_EQ(got.size(), c.clicks.size()) << c.t;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].nx, c.clicks[i].nx, 1e-9) << c.t;
      EXPECT_NEAR(got[i].ny, c.clicks[i].ny, 1e-9) << c.t;
      EXPECT_NEAR(got[i].fade, c.clicks[i].fade, 1e-9) << c.t;
    }
  }
}

TEST_F(RenderQueriesTest, VisibleAnnotationsTopLaneFirst) {
  EditorState& s = state();
  const auto annotation = [](std::string text, double start, double end, int lane) {
    AnnotationModel a;
    a.text = std::move(text);
    a.startTime = start;
    a.endTime = end;
    a.lane = lane;
    return a;
  };
  s.setAnnotations({annotation("a", 0, 5, 0), annotation("b", 1, 3, 2), annotation("c", 2, 4, 0),
                    annotation("d", 2, 6, 1), annotation("e", 3, 4, 2)});
  const struct {
    double t;
    std::vector<std::string> texts;
  } cases[] = {{0, {"a"}}, {2, {"b", "d", "a", "c"}}, {3, {"e", "d", "a", "c"}}, {5, {"d"}}, {6, {}}};
  for (const auto& c : cases) {
    s.setCurrentTime(c.t);
    std::vector<std::string> texts;
    for (const AnnotationModel& a : s.visibleAnnotations()) texts.push_back(a.text);
    EXPECT_EQ(texts, c.texts) << c.t;
  }

  CodeTypingRegionModel early;
  early.startTime = 0;
  early.endTime = 2;
  CodeTypingRegionModel late = early;
  late.id = Uuid::generate();
  late.startTime = 1;
  late.endTime = 3;
  s.setCodeTypingRegions({late, early});
  s.setCurrentTime(1.5);
  ASSERT_EQ(s.visibleCodeTypingRegions().size(), 2u);
  EXPECT_EQ(s.visibleCodeTypingRegions()[0].id, late.id) << "list order";
  s.setCurrentTime(2);
  ASSERT_EQ(s.visibleCodeTypingRegions().size(), 1u);
  EXPECT_EQ(s.visibleCodeTypingRegions()[0].id, late.id);
}

TEST_F(RenderQueriesTest, KeystrokeCaption) {
  EditorState& s = state();
  const auto key = [](double seconds, std::string character, std::vector<std::string> modifiers) {
    KeystrokeEvent e;
    e.processTimeMs = seconds * 1000;
    e.character = std::move(character);
    e.activeModifiers = std::move(modifiers);
    return e;
  };
  s.setKeystrokes({key(1.0, "k", {"shift", "command"}), key(1.5, "b", {}),
                   key(6.0, "", {"control", "capsLock", "option"})});
  useMillisecondTimeBase(10);
  EXPECT_FALSE(s.recentKeystrokeText(1.2)) << "keystrokes not shown";
  s.setShowKeystrokes(true);
  const struct {
    double t;
    std::optional<std::string> text;
  } cases[] = {{0.9, std::nullopt}, {1.0, "\u2318\u21E7k"}, {1.2, "\u2318\u21E7k"}, {2.9, "\u2318\u21E7k b"},
               {3.0, "b"},          {3.5, std::nullopt},    {6.5, "\u2325\u2303"}};
  for (const auto& c : cases) EXPECT_EQ(s.recentKeystrokeText(c.t), c.text) << c.t;
  s.setTelemetryDuration(0);
  EXPECT_FALSE(s.recentKeystrokeText(1.2));
}

TEST_F(RenderQueriesTest, ClampedWebcamFocusAndRecordingOffset) {
  EditorState& s = state();
  s.setWebcamNaturalSize({16, 9});
  s.setWebcamZoom(1);
  // The focus may move only as far as the picture reaches beyond the frame:
  // 9/32 from either side horizontally, not at all vertically.
  const struct {
    double value;
    double x;
    double y;
  } focus[] = {{0.0, 0.28125, 0.5}, {0.5, 0.5, 0.5}, {1.0, 0.71875, 0.5}, {NAN, 0.28125, 0.5}};
  for (const auto& c : focus) {
    EXPECT_DOUBLE_EQ(s.clampedWebcamFocusX(c.value), c.x) << c.value;
    EXPECT_DOUBLE_EQ(s.clampedWebcamFocusY(c.value), c.y) << c.value;
  }

  const struct {
    double zoom;
    double value;
    double clamped;
  } offsets[] = {{1.4, 0.3, 0.2},  {1.4, -0.3, -0.2}, {1.4, 0.1, 0.1}, {0.8, 0.3, 0.0},
                 {1.0, -0.1, 0.0}, {1.4, NAN, 0.0},   {NAN, 0.3, 0.0}};
  for (const auto& c : offsets) {
    s.setRecordingZoom(c.zoom);
    EXPECT_NEAR(s.clampedRecordingOffsetX(c.value), c.clamped, 1e-12) << c.zoom << " " << c.value;
    EXPECT_NEAR(s.clampedRecordingOffsetY(c.value), c.clamped, 1e-12) << c.zoom << " " << c.value;
  }
}

}  // namespace
}  // namespace korvane
