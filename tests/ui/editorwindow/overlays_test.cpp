// The preview's overlays driven with the mouse: moves, resizes from each
// handle, arrow ends, the caption and the code-typing box, each written back
// to the editor state as one undo step per drag.

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

#include "ui/editorwindow/preview_overlays.h"
#include "ui/editorwindow/video_preview_view.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = openWindow(makePackage(dir / "Demo.korvane"), dir / "InProgress");
    layer = w->content()->preview()->overlayLayer();
    // The canvas fills the whole preview area.
    state().setAspectRatio(AspectRatioOption::automatic);
    W = layer->width();
    H = layer->height();
    ASSERT_GT(W, 300);
    ASSERT_GT(H, 200);
  }
  EditorState& state() { return w->state(); }

  // Adds an annotation visible at the playhead (0.5 s) and returns its id.
  Uuid addAnnotation(EditorAnnotationType type, RectD frame, int lane = 0,
                     LayerParent parent = LayerParent::canvas) {
    AnnotationModel a(type, 0, 2, parent, frame.x, frame.y, frame.width, frame.height);
    a.lane = lane;
    std::vector<AnnotationModel> list = state().annotations();
    list.push_back(a);
    state().edit([&] { state().setAnnotations(list); });
    return a.id;
  }
  const AnnotationModel& annotation(const Uuid& id) {
    for (const AnnotationModel& a : state().annotations())
      if (a.id == id) return a;
    throw std::runtime_error("no such annotation");
  }
  QPointF at(double nx, double ny) const { return QPointF(nx * W, ny * H); }
  QPointF by(double dx, double dy) const { return QPointF(dx * W, dy * H); }

  TempDir dir;
  std::unique_ptr<OpenWindow> w;
  ui::OverlayLayer* layer = nullptr;
  double W = 0, H = 0;
};

TEST_F(OverlayTest, ClickSelectsAndDragMovesWithinTheContainerAsOneUndoStep) {
  state().seek(0.5);
  const Uuid id = addAnnotation(EditorAnnotationType::rectangle, {0.6, 0.4, 0.3, 0.2});
  const std::size_t steps = state().undoStack().undoCount();

  // A press and release moving less than 3 points selects and moves nothing.
  mouse(layer, QEvent::MouseButtonPress, at(0.7, 0.5));
  mouse(layer, QEvent::MouseMove, at(0.7, 0.5) + QPointF(2, 0));
  mouse(layer, QEvent::MouseButtonRelease, at(0.7, 0.5) + QPointF(2, 0));
  EXPECT_EQ(state().selectedAnnotationID(), id);
  EXPECT_DOUBLE_EQ(annotation(id).x, 0.6);

  // Half the container to the right stops at 1 − width.
  drag(layer, at(0.7, 0.5), at(0.7, 0.5) + by(0.5, 0));
  EXPECT_NEAR(annotation(id).x, 0.7, 1e-9);
  EXPECT_NEAR(annotation(id).y, 0.4, 1e-9);
  EXPECT_EQ(state().undoStack().undoCount(), steps + 1);
  EXPECT_TRUE(state().hasUnsavedChanges());

  // Past the left edge stops at 0.
  drag(layer, at(0.8, 0.5), at(0.8, 0.5) + by(-0.95, 0));
  EXPECT_NEAR(annotation(id).x, 0.0, 1e-9);
  ASSERT_TRUE(state().undo());
  EXPECT_NEAR(annotation(id).x, 0.7, 1e-9);

  // A press on nothing selects the background or the screen recording.
  click(layer, QPointF(2, 2));
  EXPECT_FALSE(state().selectedAnnotationID());
}

TEST_F(OverlayTest, HandlesAppearOnlyWhenSelectedAndResizeKeepsTheOppositeEdges) {
  state().seek(0.5);
  const RectD origin{0.2, 0.2, 0.3, 0.3};
  const Uuid id = addAnnotation(EditorAnnotationType::text, origin);
  auto* overlay = dynamic_cast<ui::AnnotationOverlayView*>(layer->overlay("annotation:" + id.toString()));
  ASSERT_NE(overlay, nullptr);
  const QPointF corner = at(0.5, 0.5);
  EXPECT_EQ(overlay->hitTest(corner), ui::kBody);  // inside the box, but no handle yet
  EXPECT_EQ(overlay->hitTest(at(0.5, 0.5) + QPointF(3, 3)), ui::kNoPart);
  state().select(InspectorSelection::annotation(id));
  overlay = dynamic_cast<ui::AnnotationOverlayView*>(layer->overlay("annotation:" + id.toString()));
  EXPECT_EQ(overlay->hitTest(corner), 4);
  EXPECT_EQ(overlay->hitTest(at(0.5, 0.5) + QPointF(3, 3)), 4);
  // Selected, the handle is drawn white over the frame.
  const QImage picture = w->content()->preview()->grab().toImage();
  EXPECT_EQ(QColor(picture.pixel(corner.toPoint())), QColor(Qt::white));

  struct Case {
    ui::Corner corner;
    double dx, dy;
    RectD expected;
  } cases[] = {
      {ui::Corner::bottomRight, 0.1, 0.1, {0.2, 0.2, 0.4, 0.4}},
      {ui::Corner::bottomRight, -1.0, -1.0, {0.2, 0.2, 0.02, 0.02}},
      // The dragged left edge stops 0.02 before the right edge, which stays at 0.5.
      {ui::Corner::topLeft, 0.4, 0.0, {0.48, 0.2, 0.02, 0.3}},
      // Stopped at the container's left edge; the right edge stays at 0.5.
      {ui::Corner::bottomLeft, -0.3, 0.0, {0.0, 0.2, 0.5, 0.3}},
      {ui::Corner::topRight, 0.0, -0.3, {0.2, 0.0, 0.3, 0.5}},
      {ui::Corner::topRight, 0.3, 0.5, {0.2, 0.48, 0.6, 0.02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ui::cornerLabel(c.corner));
    state().edit([&] {
      auto list = state().annotations();
      list[0].x = origin.x, list[0].y = origin.y, list[0].width = origin.width,
      list[0].height = origin.height;
      state().setAnnotations(list);
    });
    overlay = dynamic_cast<ui::AnnotationOverlayView*>(layer->overlay("annotation:" + id.toString()));
    const QPointF from = overlay->handleCenter(c.corner);
    drag(layer, from, from + by(c.dx, c.dy));
    const AnnotationModel& a = annotation(id);
    EXPECT_NEAR(a.x, c.expected.x, 1e-6);
    EXPECT_NEAR(a.y, c.expected.y, 1e-6);
    EXPECT_NEAR(a.width, c.expected.width, 1e-6);
    EXPECT_NEAR(a.height, c.expected.height, 1e-6);
  }
}

TEST_F(OverlayTest, AContainerOfZeroSizeWritesOnlyFiniteValues) {
  std::vector<std::array<double, 4>> writes;
  ui::AnnotationOverlayView overlay({[] {},
                                     [&](double x, double y) {
                                       writes.push_back({x, y, 0, 0});
                                     },
                                     [&](double x, double y, double w, double h) {
                                       writes.push_back({x, y, w, h});
                                     }});
  AnnotationModel a(EditorAnnotationType::rectangle, 0, 2, LayerParent::video, 0.2, 0.2, 0.3, 0.3);
  overlay.update(a, 0.5, true, RectD{10, 10, 0, 0});
  for (ui::OverlayPart part : {ui::kBody, 1, 2, 3, 4}) {
    overlay.beginDrag(part);
    overlay.dragTo(part, QPointF(0.25, 0.1));
    overlay.dragTo(part, QPointF(std::nan(""), 1));
  }
  ASSERT_EQ(writes.size(), 5u);
  for (const auto& v : writes)
    for (double d : v) EXPECT_TRUE(std::isfinite(d));
}

TEST_F(OverlayTest, TheLowerLaneWinsWhereAnnotationsOverlap) {
  state().seek(0.5);
  const Uuid high = addAnnotation(EditorAnnotationType::rectangle, {0.2, 0.2, 0.4, 0.4}, 2);
  const Uuid low = addAnnotation(EditorAnnotationType::rectangle, {0.3, 0.3, 0.4, 0.4}, 0);
  click(layer, at(0.45, 0.45));
  EXPECT_EQ(state().selectedAnnotationID(), low);
  click(layer, at(0.25, 0.25));
  EXPECT_EQ(state().selectedAnnotationID(), high);
}

TEST_F(OverlayTest, VideoItemsFollowTheVideoRectangle) {
  state().seek(0.5);
  const Uuid id =
      addAnnotation(EditorAnnotationType::rectangle, {0.5, 0.5, 0.25, 0.25}, 0, LayerParent::video);
  state().setPreviewVideoFrame(RectD{100, 50, 200, 100});
  auto* overlay = dynamic_cast<ui::AnnotationOverlayView*>(layer->overlay("annotation:" + id.toString()));
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->box(), QRectF(200, 100, 50, 25));
  // Dragging 20 points moves a tenth of the 200-point-wide video.
  state().select(InspectorSelection::annotation(id));
  drag(layer, QPointF(210, 110), QPointF(230, 110));
  EXPECT_NEAR(annotation(id).x, 0.6, 1e-9);
}

TEST_F(OverlayTest, ArrowBandMovesTheWholeArrowAndHandlesMoveOneEnd) {
  state().seek(0.5);
  AnnotationModel arrow(EditorAnnotationType::arrow, 0, 2, LayerParent::canvas, 0.5, 0.5, 0.2, 0.1);
  arrow.arrowEndX = 0.2;
  arrow.arrowEndY = 0.1;
  state().edit([&] { state().setAnnotations({arrow}); });
  const Uuid id = arrow.id;
  auto* view = dynamic_cast<ui::ArrowOverlayView*>(layer->overlay("annotation:" + id.toString()));
  ASSERT_NE(view, nullptr);
  // Unselected: no handles, but the band selects on a click.
  EXPECT_EQ(view->hitTest(view->start() * 0.1 + view->end() * 0.9), ui::kBody);
  EXPECT_EQ(view->hitTest(view->start() + QPointF(0, -20)), ui::kNoPart);
  click(layer, (view->start() + view->end()) / 2 + QPointF(0, 8));
  EXPECT_EQ(state().selectedAnnotationID(), id);
  view = dynamic_cast<ui::ArrowOverlayView*>(layer->overlay("annotation:" + id.toString()));
  EXPECT_EQ(view->hitTest(view->end()), ui::ArrowOverlayView::kHead);
  EXPECT_EQ(view->hitTest(view->start()), ui::ArrowOverlayView::kTail);

  // The band: the tail stops at 1, the head keeps its offset.
  const QPointF middle = (view->start() + view->end()) / 2;
  drag(layer, middle, middle + by(0.6, 0));
  EXPECT_NEAR(annotation(id).x, 1.0, 1e-9);
  EXPECT_NEAR(annotation(id).arrowEndX, 0.2, 1e-9);

  // The tail handle: the head stays where it was.
  state().edit([&] { state().setAnnotations({arrow}); });
  view = dynamic_cast<ui::ArrowOverlayView*>(layer->overlay("annotation:" + id.toString()));
  drag(layer, view->start(), view->start() + by(-0.7, -0.2));
  EXPECT_NEAR(annotation(id).x, 0.0, 1e-9);
  EXPECT_NEAR(annotation(id).y, 0.3, 1e-9);
  EXPECT_NEAR(annotation(id).x + annotation(id).arrowEndX, 0.7, 1e-9);
  EXPECT_NEAR(annotation(id).y + annotation(id).arrowEndY, 0.6, 1e-9);

  // The head handle, far outside: the offset is stored unclamped.
  view = dynamic_cast<ui::ArrowOverlayView*>(layer->overlay("annotation:" + id.toString()));
  const QPointF head = view->end();
  drag(layer, head, head + by(0.5, 0.6));
  EXPECT_NEAR(annotation(id).x, 0.0, 1e-9);
  EXPECT_NEAR(annotation(id).arrowEndX, 1.2, 1e-9);
  EXPECT_NEAR(annotation(id).arrowEndY, 0.9, 1e-9);
}

TEST_F(OverlayTest, ACodeTypingBoxMovesAndResizesOnlyOnceSelected) {
  state().seek(0.5);
  CodeTypingRegionModel region;
  region.startTime = 0;
  region.endTime = 2;
  region.parent = LayerParent::canvas;
  region.x = 0.2, region.y = 0.2, region.width = 0.4, region.height = 0.4;
  state().edit([&] { state().setCodeTypingRegions({region}); });
  const std::string key = "codeTyping:" + region.id.toString();
  auto current = [&] { return state().codeTypingRegions().at(0); };

  drag(layer, at(0.4, 0.4), at(0.4, 0.4) + by(0.1, 0));
  EXPECT_DOUBLE_EQ(current().x, 0.2);  // not selected: the drag does nothing
  click(layer, at(0.4, 0.4));
  EXPECT_EQ(state().selectedCodeTypingID(), region.id);

  drag(layer, at(0.4, 0.4), at(0.4, 0.4) + by(-0.5, 0.1));
  EXPECT_NEAR(current().x, 0.0, 1e-9);
  EXPECT_NEAR(current().y, 0.3, 1e-9);
  drag(layer, at(0.2, 0.5), at(0.2, 0.5) + by(0.9, 0));
  EXPECT_NEAR(current().x, 0.6, 1e-9);  // 1 − width

  // Bottom right dragged up and left past the opposite corner: 0.05 × 0.05 at the same top left.
  auto* box = dynamic_cast<ui::CodeTypingInteractionOverlay*>(layer->overlay(key));
  drag(layer, box->handleCenter(ui::Corner::bottomRight),
       box->handleCenter(ui::Corner::bottomRight) + by(-0.6, -0.6));
  EXPECT_NEAR(current().x, 0.6, 1e-9);
  EXPECT_NEAR(current().y, 0.3, 1e-9);
  EXPECT_NEAR(current().width, 0.05, 1e-9);
  EXPECT_NEAR(current().height, 0.05, 1e-9);

  // Top left dragged right past the right edge: the right edge stays put.
  state().edit([&] { state().setCodeTypingRegions({region}); });
  box = dynamic_cast<ui::CodeTypingInteractionOverlay*>(layer->overlay(key));
  drag(layer, box->handleCenter(ui::Corner::topLeft), box->handleCenter(ui::Corner::topLeft) + by(0.6, 0));
  EXPECT_NEAR(current().x, 0.55, 1e-9);
  EXPECT_NEAR(current().width, 0.05, 1e-9);

  // The outline's radius follows the box's shorter side.
  ui::CodeTypingInteractionOverlay plain({});
  CodeTypingRegionModel r;
  r.cornerRadius = 12;
  r.x = r.y = 0;
  r.width = r.height = 1;
  plain.update(r, true, RectD{0, 0, 600, 400});
  EXPECT_DOUBLE_EQ(plain.outlineRadius(), 12);
  plain.update(r, true, RectD{0, 0, 800, 200});
  EXPECT_DOUBLE_EQ(plain.outlineRadius(), 6);
}

TEST_F(OverlayTest, TheCaptionShowsTheSegmentAndMovesWithinTheCanvas) {
  TranscriptData transcript;
  TranscriptSegment segment;
  segment.text = "Hello from the caption";
  segment.startMs = 0;
  segment.endMs = 1500;
  transcript.segments = {segment};
  state().transcriptEngine().setTranscript(transcript);
  state().seek(0.5);
  EXPECT_EQ(layer->overlay("caption"), nullptr);  // captions are off
  state().edit([&] { state().setShowTranscript(true); });
  auto* caption = dynamic_cast<ui::TranscriptCaptionOverlay*>(layer->overlay("caption"));
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->lines(), QStringList{"Hello from the caption"});
  EXPECT_NEAR(caption->box().center().x(), 0.5 * W, 1e-6);
  EXPECT_NEAR(caption->box().center().y(), 0.92 * H, 1e-6);

  const QPointF centre = caption->box().center();
  drag(layer, centre, centre + by(0.1, 0));
  EXPECT_NEAR(state().transcriptPositionX(), 0.6, 1e-9);
  EXPECT_NEAR(state().transcriptPositionY(), 0.92, 1e-9);
  caption = dynamic_cast<ui::TranscriptCaptionOverlay*>(layer->overlay("caption"));
  drag(layer, caption->box().center(), caption->box().center() + by(2, 2));
  EXPECT_DOUBLE_EQ(state().transcriptPositionX(), 1.0);
  EXPECT_DOUBLE_EQ(state().transcriptPositionY(), 1.0);

  // Size: 0.032 of the canvas height, at least 8 points; at most three lines.
  ui::TranscriptCaptionOverlay sized({});
  sized.update("x", {}, RectD{0, 0, 800, 500});
  EXPECT_DOUBLE_EQ(sized.fontSize(), 16);
  sized.update("x", {}, RectD{0, 0, 800, 200});
  EXPECT_DOUBLE_EQ(sized.fontSize(), 8);
  sized.update("one two three four five six seven eight nine ten eleven twelve", {}, RectD{0, 0, 60, 500});
  EXPECT_EQ(sized.lines().size(), 3);

  state().seek(1.8);
  EXPECT_EQ(layer->overlay("caption"), nullptr);  // no segment at the playhead
}

TEST_F(OverlayTest, KeystrokesSitCentredOnTheWholeArea) {
  state().setAspectRatio(AspectRatioOption::nineBySixteen);
  ui::KeystrokeOverlay keys;
  keys.update("⌘K", QSizeF(1000, 500));
  EXPECT_NEAR(keys.capsule().center().x(), 500, 1e-6);
  EXPECT_NEAR(keys.capsule().bottom(), 480, 1e-6);
  EXPECT_EQ(keys.hitTest(keys.capsule().center()), ui::kNoPart);
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

TEST_F(OverlayTest, TheSelectedZoomsFocusIsACrosshairThatADragMovesAsOneStep) {
  state().addZoomRegion(0.2);
  const Uuid id = state().zoomRegions().at(0).id;
  state().select(InspectorSelection{});
  EXPECT_EQ(layer->overlay("zoomFocus"), nullptr);  // only while the zoom is selected
  state().select(InspectorSelection::zoomRegion(id));
  auto* focus = dynamic_cast<ui::ZoomFocusOverlay*>(layer->overlay("zoomFocus"));
  ASSERT_NE(focus, nullptr);
  const double startX = state().zoomRegions()[0].focusX;
  const double startY = state().zoomRegions()[0].focusY;
  EXPECT_NEAR(focus->centre().x(), startX * W, 1e-6);

  const std::size_t steps = state().undoStack().undoCount();
  drag(layer, focus->centre(), focus->centre() + by(0.2, -0.1));
  EXPECT_NEAR(state().zoomRegions()[0].focusX, startX + 0.2, 1e-6);
  EXPECT_NEAR(state().zoomRegions()[0].focusY, startY - 0.1, 1e-6);
  EXPECT_EQ(state().undoStack().undoCount(), steps + 1);
  // Past the edge it stops at the recording's edge.
  focus = dynamic_cast<ui::ZoomFocusOverlay*>(layer->overlay("zoomFocus"));
  drag(layer, focus->centre(), focus->centre() + by(2, 0));
  EXPECT_DOUBLE_EQ(state().zoomRegions()[0].focusX, 1.0);
  ASSERT_TRUE(state().undo());
  ASSERT_TRUE(state().undo());
  EXPECT_DOUBLE_EQ(state().zoomRegions()[0].focusX, startX);

  state().select(InspectorSelection{});
  EXPECT_EQ(layer->overlay("zoomFocus"), nullptr);
}

}  // namespace
}  // namespace korvane::test
