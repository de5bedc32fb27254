// The per-time queries that the preview, the export and the editor share, as
// tables of cases on render snapshots built by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/render_queries.h"
#include "render/render_state.h"

namespace korvane::render {
namespace {

// Replaces the snapshot's recorded input with an edited copy.
void editInput(RenderState& s, const std::function<void(RecordedInput&)>& edit) {
  RecordedInput input = *s.recordedInput;
  edit(input);
  s.recordedInput = std::make_shared<const RecordedInput>(std::move(input));
}

// Recorded times in milliseconds are timeline seconds × 1000.
void useMillisecondTimeBase(RenderState& s, double duration) {
  s.duration = duration;
  editInput(s, [duration](RecordedInput& input) {
    input.telemetryStart = 0;
    input.telemetryDuration = duration * 1000;
  });
}

MouseClickEvent click(double ms, double x, double y) {
  MouseClickEvent e;
  e.processTimeMs = ms;
  e.x = x;
  e.y = y;
  return e;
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

TEST(RenderQueriesTest, TrimsAndSpeed) {
  RenderState s;
  EXPECT_FALSE(isTimeTrimmed(s, 3));
  EXPECT_EQ(speedAt(s, 3), 1.0);
  s.regions.trimRegions = {{Uuid::generate(), 2.0, 4.0}, {Uuid::generate(), 6.0, 6.0}};
  s.regions.speedRegions = {{Uuid::generate(), 1.0, 3.0, 2.0}, {Uuid::generate(), 2.0, 4.0, 0.5}};
  const struct {
    double t;
    bool trimmed;
    double speed;
  } cases[] = {{0.5, false, 1.0}, {1.0, false, 2.0}, {1.99, false, 2.0}, {2.0, true, 2.0}, {2.5, true, 2.0},
               {3.0, true, 0.5},  {3.99, true, 0.5}, {4.0, false, 1.0},  {6.0, false, 1.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(isTimeTrimmed(s, c.t), c.trimmed) << c.t;
    EXPECT_EQ(speedAt(s, c.t), c.speed) << c.t;
  }
}

TEST(RenderQueriesTest, ScreenTransformFollowsTheTrack) {
  RenderState s;
  EXPECT_EQ(screenTransformAt(s, 3), AnimatableTransform::rest()) << "a track without keyframes";
  const AnimatableTransform zoomed{0.3, 0.7, 2.0};
  s.screenTransform.setKeyframe(0, AnimatableTransform::rest(), EasingType::easeInOut);
  s.screenTransform.setKeyframe(2, AnimatableTransform::rest(), EasingType::easeInOut);
  s.screenTransform.setKeyframe(2.5, zoomed, EasingType::easeInOut);
  s.screenTransform.setKeyframe(5.5, zoomed, EasingType::easeInOut);
  s.screenTransform.setKeyframe(6, AnimatableTransform::rest(), EasingType::easeInOut);
  const struct {
    double t;
    AnimatableTransform expected;
  } cases[] = {{0, AnimatableTransform::rest()},
               {2.25, {0.4, 0.6, 1.5}},  // half way, eased half way
               {4, zoomed},
               {6, AnimatableTransform::rest()},
               {60, AnimatableTransform::rest()}};
  for (const auto& c : cases) {
    const AnimatableTransform got = screenTransformAt(s, c.t);
    EXPECT_NEAR(got.x, c.expected.x, 1e-12) << c.t;
    EXPECT_NEAR(got.y, c.expected.y, 1e-12) << c.t;
    EXPECT_NEAR(got.scale, c.expected.scale, 1e-12) << c.t;
  }
}

TEST(RenderQueriesTest, CameraStateEasesBetweenPositions) {
  RenderState s;
  s.webcam.webcamPositionX = 0.8;
  s.webcam.webcamPositionY = 0.2;
  s.webcam.webcamBaseOpacity = 1.0;
  const CameraState base{0.8, 0.2, 1.0, 1.0};
  EXPECT_EQ(cameraState(s, 3), base) << "no positions";

  // One at [0, 5), whose predecessor is the default state, and one at
  // [10, 12) after it; smoothstep(0.5) is 0.5.
  s.regions.cameraPositions = {camera(0, 5, 0.0, 0.0, 0.0, 2.0), camera(10, 12, 1.0, 1.0, 1.0, 1.0)};
  const struct {
    double t;
    CameraState expected;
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
    const CameraState got = cameraState(s, c.t);
    EXPECT_NEAR(got.x, c.expected.x, 1e-12) << c.t;
    EXPECT_NEAR(got.y, c.expected.y, 1e-12) << c.t;
    EXPECT_NEAR(got.opacity, c.expected.opacity, 1e-12) << c.t;
    EXPECT_NEAR(got.size, c.expected.size, 1e-12) << c.t;
  }
  // A quarter of the way, smoothstep gives 0.15625.
  EXPECT_NEAR(cameraState(s, 1.25).x, 0.8 - 0.15625 * 0.8, 1e-12);

  // A position whose end is not after its start never holds a time, yet it
  // is the last one ended.
  s.regions.cameraPositions = {camera(0, 5, 0.0, 0.0, 0.0, 2.0), camera(7, 7, 0.3, 0.3, 0.3, 0.3)};
  EXPECT_EQ(cameraState(s, 7), (CameraState{0.3, 0.3, 0.3, 0.3}));
  EXPECT_EQ(cameraState(s, 6.5), (CameraState{0.0, 0.0, 0.0, 2.0}));
}

TEST(RenderQueriesTest, CameraShapesAndRectangles) {
  RenderState s;
  s.webcam.webcamShape = "square";
  s.regions.cameraPositions = {camera(2, 4, 0, 0, 1, 1, "vertical"), camera(6, 8, 0, 0, 1, 1, "horizontal")};
  const struct {
    double t;
    const char* shape;
  } shapes[] = {{1, "square"},     {2, "vertical"},   {3.99, "vertical"}, {4, "vertical"},
                {5.9, "vertical"}, {6, "horizontal"}, {8, "horizontal"},  {100, "horizontal"}};
  for (const auto& c : shapes) EXPECT_EQ(cameraEffectiveShape(s, c.t), c.shape) << c.t;

  // From the project's square to a horizontal frame over [0, 2), base 90.
  s.regions.cameraPositions = {camera(0, 2, 0, 0, 1, 1, "horizontal")};
  const struct {
    double t;
    SizeD size;
  } rects[] = {{0, {90, 90}}, {1, {125, 90}}, {2, {160, 90}}, {50, {160, 90}}};
  for (const auto& c : rects) {
    const SizeD got = cameraRectSize(s, c.t, 90);
    EXPECT_NEAR(got.width, c.size.width, 1e-9) << c.t;
    EXPECT_NEAR(got.height, c.size.height, 1e-9) << c.t;
  }
  s.regions.cameraPositions = {};
  s.webcam.webcamShape = "vertical";
  EXPECT_EQ(cameraRectSize(s, 3, 90), (SizeD{90, 160}));
}

TEST(RenderQueriesTest, ResolveShape) {
  RenderState s;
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
    s.webcamNaturalSize = c.natural;
    const SizeD got = resolveShape(s, c.shape, 200);
    EXPECT_NEAR(got.width, c.size.width, 1e-9) << c.shape << " " << c.natural.width;
    EXPECT_NEAR(got.height, c.size.height, 1e-9) << c.shape << " " << c.natural.width;
  }
}

TEST(RenderQueriesTest, CursorFadesWhenThePointerRests) {
  RenderState s;
  const auto setMoves = [&s](std::initializer_list<double> seconds) {
    editInput(s, [seconds](RecordedInput& input) {
      input.mouseMoves.clear();
      for (double t : seconds) input.mouseMoves.push_back({t * 1000, 0, 0, 0});
    });
  };
  EXPECT_EQ(cursorOpacity(s, 5), 1.0) << "no moves";
  setMoves({1, 10});
  EXPECT_EQ(cursorOpacity(s, 5), 1.0) << "no time base";
  useMillisecondTimeBase(s, 20);

  const struct {
    double t;
    double opacity;
  } cases[] = {{0.5, 1},    {1.5, 1}, {2.0, 1},  {2.15, 0.5},  {2.3, 0},  {5, 0}, {9.5, 0},
               {9.75, 0.5}, {10, 1},  {10.9, 1}, {11.15, 0.5}, {11.3, 0}, {19, 0}};
  for (const auto& c : cases) EXPECT_NEAR(cursorOpacity(s, c.t), c.opacity, 1e-9) << c.t;

  setMoves({1, 2.5});
  EXPECT_EQ(cursorOpacity(s, 2.2), 1.0) << "moves less than 2 s apart keep it shown";
}

TEST(RenderQueriesTest, ActiveClicks) {
  RenderState s;
  editInput(s, [](RecordedInput& input) {
    input.mouseClicks = {click(1000, 200, 100), click(1200, 2100, 50), click(1500, 600, 300)};
  });
  EXPECT_TRUE(activeClicks(s, 1.1, 0.5).empty()) << "no time base";
  useMillisecondTimeBase(s, 10);
  editInput(s, [](RecordedInput& input) {
    input.captureOriginX = 100;
    input.captureOriginY = 50;
    input.recordingWidth = 1000;
    input.recordingHeight = 500;
  });
  s.cursor.disabledClickTimes = {1500};

  using Clicks = std::vector<ActiveClick>;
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
    const Clicks got = activeClicks(s, c.t, 0.5);
    ASSERT_EQ(got.size(), c.clicks.size()) << c.t;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].nx, c.clicks[i].nx, 1e-9) << c.t;
      EXPECT_NEAR(got[i].ny, c.clicks[i].ny, 1e-9) << c.t;
      EXPECT_NEAR(got[i].fade, c.clicks[i].fade, 1e-9) << c.t;
    }
  }
  editInput(s, [](RecordedInput& input) { input.recordingHeight = 0; });
  EXPECT_TRUE(activeClicks(s, 1.0, 0.5).empty()) << "a captured area without a size";
}

// 2 s of recorded input from 5000 ms stretched over 10 s of video, captured
// at (100, 50) with a size of 1000 × 500.
void useClickGeometry(RenderState& s) {
  s.duration = 10;
  editInput(s, [](RecordedInput& input) {
    input.telemetryStart = 5000;
    input.telemetryDuration = 2000;
    input.captureOriginX = 100;
    input.captureOriginY = 50;
    input.recordingWidth = 1000;
    input.recordingHeight = 500;
  });
}

TEST(RenderQueriesTest, ClickMarkersMapRecordedClicksOntoTimelineAndFrame) {
  RenderState s;
  editInput(s, [](RecordedInput& input) {
    input.mouseClicks = {click(5500, 600, 300), click(6000, 1100, 550), click(6000, 99, 60),
                         click(4800, 100, 50), click(7400, 300, 100)};
  });
  EXPECT_TRUE(clickMarkers(s).empty()) << "no time base yet";
  useClickGeometry(s);
  s.cursor.disabledClickTimes = {7400};

  const std::vector<ClickMarker> expected{
      {5500, 2.5, 0.5, 0.5, true, true},
      {6000, 5.0, 1.0, 1.0, true, true},       // on the right and bottom edges: inside
      {6000, 5.0, -0.001, 0.02, false, true},  // one point left of the origin
      {4800, -1.0, 0.0, 0.0, true, true},      // before the video starts: kept
      {7400, 12.0, 0.2, 0.1, true, false},     // after its end, and switched off
  };
  const std::vector<ClickMarker> markers = clickMarkers(s);
  ASSERT_EQ(markers.size(), expected.size());
  for (std::size_t i = 0; i < markers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(markers[i].id, expected[i].id);
    EXPECT_NEAR(markers[i].time, expected[i].time, 1e-9);
    EXPECT_NEAR(markers[i].nx, expected[i].nx, 1e-9);
    EXPECT_NEAR(markers[i].ny, expected[i].ny, 1e-9);
    EXPECT_EQ(markers[i].inBounds, expected[i].inBounds);
    EXPECT_EQ(markers[i].isEnabled, expected[i].isEnabled);
  }

  // Enabled clicks within the range, both ends included, in recorded order.
  const struct {
    double from, to;
    std::vector<PointD> positions;
  } ranges[] = {
      {2.5, 2.5, {{0.5, 0.5}}},
      {2.0, 5.0, {{0.5, 0.5}, {1.0, 1.0}, {-0.001, 0.02}}},
      {-5, 20, {{0.5, 0.5}, {1.0, 1.0}, {-0.001, 0.02}, {0.0, 0.0}}},
      {2.51, 4.99, {}},
  };
  for (const auto& r : ranges) {
    const std::vector<PointD> got = clickPositions(s, r.from, r.to);
    ASSERT_EQ(got.size(), r.positions.size()) << r.from << "…" << r.to;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, r.positions[i].x, 1e-9) << r.from << "…" << r.to;
      EXPECT_NEAR(got[i].y, r.positions[i].y, 1e-9) << r.from << "…" << r.to;
    }
  }

  // Without a time base or a captured size nothing is placed.
  const std::function<void(RenderState&)> unplaceable[] = {
      [](RenderState& r) { editInput(r, [](RecordedInput& i) { i.telemetryDuration = 0; }); },
      [](RenderState& r) { r.duration = 0; },
      [](RenderState& r) { editInput(r, [](RecordedInput& i) { i.recordingWidth = 0; }); },
      [](RenderState& r) { editInput(r, [](RecordedInput& i) { i.recordingHeight = 0; }); },
  };
  for (const auto& unplace : unplaceable) {
    RenderState broken = s;
    unplace(broken);
    EXPECT_TRUE(clickMarkers(broken).empty());
    EXPECT_TRUE(clickPositions(broken, 0, 10).empty());
  }
}

TEST(RenderQueriesTest, VisibleAnnotationsTopLaneFirst) {
  RenderState s;
  const auto annotation = [](std::string text, double start, double end, int lane) {
    AnnotationModel a;
    a.text = std::move(text);
    a.startTime = start;
    a.endTime = end;
    a.lane = lane;
    return a;
  };
  s.regions.annotations = {annotation("a", 0, 5, 0), annotation("b", 1, 3, 2), annotation("c", 2, 4, 0),
                           annotation("d", 2, 6, 1), annotation("e", 3, 4, 2)};
  const struct {
    double t;
    std::vector<std::string> texts;
  } cases[] = {{0, {"a"}}, {2, {"b", "d", "a", "c"}}, {3, {"e", "d", "a", "c"}}, {5, {"d"}}, {6, {}}};
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const AnnotationModel& a : visibleAnnotations(s, c.t)) texts.push_back(a.text);
    EXPECT_EQ(texts, c.texts) << c.t;
  }

  CodeTypingRegionModel early;
  early.startTime = 0;
  early.endTime = 2;
  CodeTypingRegionModel late = early;
  late.id = Uuid::generate();
  late.startTime = 1;
  late.endTime = 3;
  s.regions.codeTypingRegions = {late, early};
  ASSERT_EQ(visibleCodeTypingRegions(s, 1.5).size(), 2u);
  EXPECT_EQ(visibleCodeTypingRegions(s, 1.5)[0].id, late.id) << "list order";
  ASSERT_EQ(visibleCodeTypingRegions(s, 2).size(), 1u);
  EXPECT_EQ(visibleCodeTypingRegions(s, 2)[0].id, late.id);
}

TEST(RenderQueriesTest, KeystrokeCaption) {
  RenderState s;
  const auto key = [](double seconds, std::string character, std::vector<std::string> modifiers) {
    KeystrokeEvent e;
    e.processTimeMs = seconds * 1000;
    e.character = std::move(character);
    e.activeModifiers = std::move(modifiers);
    return e;
  };
  editInput(s, [&](RecordedInput& input) {
    input.keystrokes = {key(1.0, "k", {"shift", "command"}), key(1.5, "b", {}),
                        key(6.0, "", {"control", "capsLock", "option"})};
  });
  useMillisecondTimeBase(s, 10);
  EXPECT_FALSE(recentKeystrokeText(s, 1.2)) << "keystrokes not shown";
  s.cursor.showKeystrokes = true;
  const struct {
    double t;
    std::optional<std::string> text;
  } cases[] = {{0.9, std::nullopt}, {1.0, "Shift+Super+K"}, {1.2, "Shift+Super+K"}, {2.9, "Shift+Super+K b"},
               {3.0, "b"},          {3.5, std::nullopt},    {6.5, "Ctrl+Alt"}};
  for (const auto& c : cases) EXPECT_EQ(recentKeystrokeText(s, c.t), c.text) << c.t;
  editInput(s, [](RecordedInput& input) { input.telemetryDuration = 0; });
  EXPECT_FALSE(recentKeystrokeText(s, 1.2));
}

TEST(RenderQueriesTest, TypedTextReadsAsWordsAndShortcutsStandApart) {
  RenderState s;
  s.cursor.showKeystrokes = true;
  const struct {
    std::vector<std::pair<std::string, std::vector<std::string>>> keys;
    std::string caption;
  } cases[] = {
      {{{"H", {"shift"}}, {"e", {}}, {"l", {}}, {"l", {}}, {"o", {}}}, "\u21E7Hello"},
      {{{"a", {}}, {" ", {}}, {"b", {}}}, "a b"},
      {{{"s", {"command"}}, {"h", {}}, {"i", {}}}, "Super+S hi"},
      {{{"h", {}}, {"i", {}}, {"c", {"control"}}}, "hi Ctrl+C"},
      {{{"o", {}}, {"k", {}}, {"\r", {}}, {"y", {}}}, "ok Enter y"},
      // The keyboard gives a control character for a letter while Ctrl is held.
      {{{"\x03", {"control"}}, {"\x08", {"control", "shift"}}, {"\t", {"shift"}}, {"\x1b", {}}},
       "Ctrl+C Ctrl+Shift+H Shift+Tab Esc"},
      {{{"t", {"control", "option"}}, {" ", {"command"}}, {"\x7f", {}}}, "Ctrl+Alt+T Super+Space Backspace"},
  };
  for (const auto& c : cases) {
    editInput(s, [&](RecordedInput& input) {
      input.keystrokes.clear();
      double at = 1000;
      for (const auto& [character, modifiers] : c.keys) {
        KeystrokeEvent e;
        e.processTimeMs = at += 50;
        e.character = character;
        e.activeModifiers = modifiers;
        input.keystrokes.push_back(e);
      }
    });
    useMillisecondTimeBase(s, 10);
    EXPECT_EQ(recentKeystrokeText(s, 1.4), c.caption);
  }
}

TEST(RenderQueriesTest, ClampedWebcamFocusAndRecordingOffset) {
  RenderState s;
  s.webcamNaturalSize = {16, 9};
  s.webcam.webcamZoom = 1;
  // The focus may move only as far as the picture reaches beyond the frame:
  // 9/32 from either side horizontally, not at all vertically.
  EXPECT_EQ(webcamFocusMargins(s), (WebcamFocusMargins{0.28125, 0.5}));
  const struct {
    double value;
    double x;
    double y;
  } focus[] = {{0.0, 0.28125, 0.5}, {0.5, 0.5, 0.5}, {1.0, 0.71875, 0.5}, {NAN, 0.28125, 0.5}};
  for (const auto& c : focus) {
    EXPECT_DOUBLE_EQ(clampedWebcamFocusX(s, c.value), c.x) << c.value;
    EXPECT_DOUBLE_EQ(clampedWebcamFocusY(s, c.value), c.y) << c.value;
  }
  // Zooming in twice halves both margins; a NaN zoom counts as 1.
  s.webcam.webcamZoom = 2;
  EXPECT_EQ(webcamFocusMargins(s), (WebcamFocusMargins{0.140625, 0.25}));
  s.webcam.webcamZoom = NAN;
  EXPECT_EQ(webcamFocusMargins(s), (WebcamFocusMargins{0.28125, 0.5}));

  const struct {
    double zoom;
    double value;
    double clamped;
  } offsets[] = {{1.4, 0.3, 0.2},  {1.4, -0.3, -0.2}, {1.4, 0.1, 0.1}, {0.8, 0.3, 0.0},
                 {1.0, -0.1, 0.0}, {1.4, NAN, 0.0},   {NAN, 0.3, 0.0}};
  for (const auto& c : offsets) {
    s.canvas.recordingZoom = c.zoom;
    EXPECT_NEAR(clampedRecordingOffsetX(s, c.value), c.clamped, 1e-12) << c.zoom << " " << c.value;
    EXPECT_NEAR(clampedRecordingOffsetY(s, c.value), c.clamped, 1e-12) << c.zoom << " " << c.value;
  }
}

TEST(RenderQueriesTest, CaptionComesFromTheSegmentAtTheTime) {
  RenderState s;
  EXPECT_FALSE(transcriptTextAt(s, 1.0)) << "no transcript";
  EXPECT_EQ(transcriptSegmentAt(s, 1.0), nullptr);
  TranscriptData transcript;
  transcript.segments = {{"one", 1000, 2000, {}, {}},
                         {"overlap", 1500, 3000, {}, "S1"},
                         {"three", 3000, 4000, {}, {}},
                         {"unsorted", 500, 800, {}, {}}};
  s.transcript = std::make_shared<const TranscriptData>(transcript);
  const struct {
    double t;
    std::optional<std::string> text;
  } cases[] = {{0.4, std::nullopt}, {0.5, "unsorted"},  {0.999, std::nullopt}, {1.0, "one"},
               {1.5, "one"},        {1.999, "one"},     {2.0, "overlap"},      {2.999, "overlap"},
               {3.0, "three"},      {4.0, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(transcriptTextAt(s, c.t), c.text) << c.t;
    const TranscriptSegment* segment = transcriptSegmentAt(s, c.t);
    EXPECT_EQ(segment ? std::optional<std::string>(segment->text) : std::nullopt, c.text) << c.t;
  }
  EXPECT_EQ(transcriptSegmentAt(s, 2.5)->speaker, "S1");
}

}  // namespace
}  // namespace korvane::render
