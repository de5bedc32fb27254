// The preview's layer model on render snapshots built by hand: the published
// geometry of the layout at two view sizes, the annotation and code-typing
// layers as time moves, and the cursor through the zoom.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "preview/preview_layers.h"

namespace korvane::preview {
namespace {

using render::RenderState;

void expectRect(const RectD& actual, const RectD& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
  EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
  EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

RectD scaled(const RectD& r, double k) {
  return {r.x * k, r.y * k, r.width * k, r.height * k};
}

RenderState squareProject() {
  RenderState state;
  state.duration = 10.0;
  state.canvas.aspectRatio = AspectRatioOption::oneByOne;
  state.canvas.backgroundPadding = 0.1;
  state.webcam.showWebcam = false;
  return state;
}

// Every case is given for a 1000 × 500 view and checked there and at twice
// the size, where every rectangle doubles.
TEST(PreviewLayout, PublishedGeometryOfTheWorkedExamplesAtTwoViewSizes) {
  struct Case {
    const char* name;
    void (*adjust)(RenderState&);
    RectD output, screen, video;
    std::optional<RectD> webcam;
  };
  const Case cases[] = {
      {"centred, padded",
       [](RenderState&) {},
       {250, 0, 500, 500},
       {300, 137.5, 400, 225},
       {300, 137.5, 400, 225},
       std::nullopt},
      {"position (1, 1): against the right and lower edges across the padding",
       [](RenderState& s) {
         s.canvas.recordingPositionX = 1.0;
         s.canvas.recordingPositionY = 1.0;
       },
       {250, 0, 500, 500},
       {350, 275, 400, 225},
       {350, 275, 400, 225},
       std::nullopt},
      {"recording zoom 2, offsets 0.7 kept to 0.5",
       [](RenderState& s) {
         s.canvas.recordingZoom = 2.0;
         s.canvas.recordingOffsetX = 0.7;
         s.canvas.recordingOffsetY = 0.7;
       },
       {250, 0, 500, 500},
       {300, 137.5, 400, 225},
       {300, 137.5, 800, 450},
       std::nullopt},
      {"auto: the whole view",
       [](RenderState& s) {
         s.canvas.aspectRatio = AspectRatioOption::automatic;
         s.canvas.backgroundPadding = 0.0;
       },
       {0, 0, 1000, 500},
       {55.555555555555557, 0, 888.88888888888891, 500},
       {55.555555555555557, 0, 888.88888888888891, 500},
       std::nullopt},
      {"webcam a fifth of the frame, upper right",
       [](RenderState& s) {
         s.webcam.showWebcam = true;
         s.webcam.webcamSize = 0.2;
         s.webcam.webcamPositionX = 1.0;
         s.webcam.webcamPositionY = 1.0;
       },
       {250, 0, 500, 500},
       {300, 137.5, 400, 225},
       {300, 137.5, 400, 225},
       RectD{650, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    RenderState state = squareProject();
    c.adjust(state);
    for (const double k : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << c.name << " at ×" << k);
      const PreviewLayers layers = buildPreviewLayers(state, 0.0, {1000 * k, 500 * k}, {1920, 1080});
      expectRect(layers.outputFrame(), scaled(c.output, k), "output frame");
      expectRect(layers.layout.screenRect, scaled(c.screen, k), "screen");
      expectRect(layers.videoFrame(), scaled(c.video, k), "video frame (top-left origin)");
      EXPECT_NEAR(layers.screenWidth(), c.screen.width * k, 1e-9);
      ASSERT_EQ(layers.layout.webcamFrame.has_value(), c.webcam.has_value());
      if (c.webcam) expectRect(*layers.layout.webcamFrame, scaled(*c.webcam, k), "webcam");
    }
  }
}

TEST(PreviewLayout, TheFrameIsDrawnAtTheProjectFrameRoundedToWholePixels) {
  RenderState state = squareProject();
  state.canvas.aspectRatio = AspectRatioOption::sixteenByNine;
  const PreviewLayers layers = buildPreviewLayers(state, 0.0, {1000, 700}, {1920, 1080});
  EXPECT_EQ(layers.framePixels, QRect(0, 69, 1000, 562));
  // The layout is the one of the frame drawn there.
  expectRect(layers.outputFrame(), {0, 69, 1000, 562}, "output frame");
  EXPECT_TRUE(buildPreviewLayers(state, 0.0, {0, 0}, {1920, 1080}).framePixels.isEmpty());
}

AnnotationModel note(EditorAnnotationType type, double start, double end, int lane) {
  AnnotationModel a(type, start, end, LayerParent::canvas, 0.1, 0.2, 0.3, 0.4);
  a.lane = lane;
  return a;
}

std::vector<Uuid> ids(const std::vector<PreviewAnnotationLayer>& layers) {
  std::vector<Uuid> out;
  for (const auto& layer : layers) out.push_back(layer.id);
  return out;
}

TEST(PreviewAnnotationLayers, FollowTheVisibleSetAsTimeMovesInLaneOrder) {
  RenderState state = squareProject();
  state.canvas.aspectRatio = AspectRatioOption::automatic;
  const AnnotationModel low = note(EditorAnnotationType::text, 1.0, 3.0, 0);
  const AnnotationModel high = note(EditorAnnotationType::rectangle, 2.0, 4.0, 1);
  const AnnotationModel sameLane = note(EditorAnnotationType::arrow, 2.0, 4.0, 0);
  state.regions.annotations = {low, high, sameLane};

  PreviewLayerTree tree;
  const SizeD view{1000, 500};
  auto at = [&](double t) { return tree.update(buildPreviewLayers(state, t, view, {1000, 500})); };

  EXPECT_TRUE(at(0.5).addedAnnotations.empty());
  EXPECT_TRUE(tree.layers().annotations.empty());

  auto change = at(1.0);  // a start is inside its span
  EXPECT_EQ(change.addedAnnotations, std::vector<Uuid>{low.id});
  expectRect(tree.layers().annotations[0].frame, {100, 100, 300, 200}, "annotation box");

  change = at(2.5);
  // Bottom to top: the highest lane first, then lane 0 in list order.
  EXPECT_EQ(ids(tree.layers().annotations), (std::vector<Uuid>{high.id, low.id, sameLane.id}));
  EXPECT_EQ(change.addedAnnotations.size(), 2u);
  EXPECT_TRUE(change.removedAnnotations.empty());

  change = at(3.0);  // an end is outside its span
  EXPECT_EQ(change.removedAnnotations, std::vector<Uuid>{low.id});
  EXPECT_EQ(ids(tree.layers().annotations), (std::vector<Uuid>{high.id, sameLane.id}));

  // A type change replaces the layer; an unchanged one is kept.
  state.regions.annotations[1].type = EditorAnnotationType::circle;
  change = at(3.0);
  EXPECT_EQ(change.removedAnnotations, std::vector<Uuid>{high.id});
  EXPECT_EQ(change.addedAnnotations, std::vector<Uuid>{high.id});
  EXPECT_EQ(tree.layers().annotations[0].type, EditorAnnotationType::circle);
  EXPECT_TRUE(at(3.0).empty());

  EXPECT_TRUE(at(4.0).addedAnnotations.empty());
  EXPECT_TRUE(tree.layers().annotations.empty());
}

TEST(PreviewCodeTypingLayers, LieAtTheirRectangle) {
  RenderState state = squareProject();
  state.canvas.aspectRatio = AspectRatioOption::automatic;
  state.canvas.backgroundPadding = 0.0;
  CodeTypingRegionModel canvas;
  canvas.startTime = 0.0;
  canvas.endTime = 5.0;
  canvas.parent = LayerParent::canvas;
  CodeTypingRegionModel thin = canvas;
  thin.id = Uuid::generate();
  thin.width = 0.0;
  CodeTypingRegionModel onVideo = canvas;
  onVideo.id = Uuid::generate();
  onVideo.parent = LayerParent::video;
  state.canvas.recordingZoom = 2.0;
  state.regions.codeTypingRegions = {canvas, thin, onVideo};

  const PreviewLayers layers = buildPreviewLayers(state, 1.0, {1000, 500}, {1000, 500});
  ASSERT_EQ(layers.codeTyping.size(), 3u);
  expectRect(layers.codeTyping[0].frame, {50, 25, 900, 450}, "canvas window");
  EXPECT_EQ(layers.codeTyping[1].frame.width, 0.0);
  // On the video it follows the zoomed picture.
  const RectD v = layers.videoFrame();
  expectRect(layers.codeTyping[2].frame,
             {v.x + 0.05 * v.width, v.y + 0.05 * v.height, 0.9 * v.width, 0.9 * v.height}, "video window");
  EXPECT_TRUE(buildPreviewLayers(state, 5.0, {1000, 500}, {1000, 500}).codeTyping.empty());
}

// A 10 s recording of a 1000 × 500 area with telemetry over 0…10 000 ms.
RenderState withPointer(std::vector<MouseMoveEvent> moves) {
  RenderState state = squareProject();
  state.canvas.aspectRatio = AspectRatioOption::automatic;
  state.canvas.backgroundPadding = 0.0;
  RecordedInput input;
  input.mouseMoves = std::move(moves);
  input.telemetryStart = 0.0;
  input.telemetryDuration = 10000.0;
  input.recordingWidth = 1000.0;
  input.recordingHeight = 500.0;
  state.recordedInput = std::make_shared<const RecordedInput>(std::move(input));
  return state;
}

MouseMoveEvent move(double ms, double x, double y) {
  MouseMoveEvent m;
  m.processTimeMs = ms;
  m.x = x;
  m.y = y;
  return m;
}

TEST(PreviewCursorLayer, SitsOnTheSampleThroughTheZoomWithItsSize) {
  RenderState state = withPointer({move(0, 100, 100), move(4000, 500, 250), move(6000, 750, 250)});
  state.cursor.cursorSize = 2.0;
  const SizeD view{1000, 500};

  PreviewLayers layers = buildPreviewLayers(state, 5.0, view, {1000, 500});
  ASSERT_TRUE(layers.cursor.visible);
  // The last sample at or before 5000 ms, at the screen's centre.
  EXPECT_NEAR(layers.cursor.tip.x, 500, 1e-9);
  EXPECT_NEAR(layers.cursor.tip.y, 250, 1e-9);
  // 24 × cursorSize, the tip 2 × cursorSize inside the top-left corner.
  expectRect(layers.cursor.frame, {496, 246, 48, 48}, "cursor");

  // Recording zoom 2 around the centre: a point a quarter right of the
  // centre lands half a screen right of it.
  state.canvas.recordingZoom = 2.0;
  layers = buildPreviewLayers(state, 6.5, view, {1000, 500});
  EXPECT_NEAR(layers.cursor.tip.x, 500 + 1000 * (0.75 - 0.5) * 2.0, 1e-9);
  EXPECT_NEAR(layers.cursor.tip.y, 250, 1e-9);

  state.cursor.showCursor = false;
  EXPECT_FALSE(buildPreviewLayers(state, 5.0, view, {1000, 500}).cursor.visible);
}

}  // namespace
}  // namespace korvane::preview
