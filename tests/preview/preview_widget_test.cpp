// The preview widget as the editor window hosts it: it shows the newest
// finished frame at its place in the view, black around it, and a press on
// the webcam that the window's overlays leave to it starts a drag.

#include <gtest/gtest.h>

#include <QMouseEvent>

#include "editor/editor_fixture.h"
#include "support/temp_dir.h"
#include "ui/preview/preview_frame_widget.h"

namespace korvane::ui {
namespace {

TEST(PreviewFrameWidget, ShowsTheFrameInItsPlaceAndHandsPressesToThePreview) {
  test::TempDir dir;
  test::writeMovie(dir / "screen.mp4", 2.0);
  test::writeMovie(dir / "cam.mp4", 2.0);
  auto opened = test::openEditor(dir.path());
  EditorState& state = *opened->state;
  state.clock().setDuration(2.0);
  state.setVideoURL(dir / "screen.mp4");
  state.setWebcamURL(dir / "cam.mp4");
  state.setAspectRatio(AspectRatioOption::oneByOne);
  state.setBackgroundType("color");
  state.setBackgroundColor(Color{1.0, 0.0, 0.0, 1.0});
  state.setShowWebcam(true);
  state.setWebcamSize(0.2);
  state.setWebcamPositionX(0.0);
  state.setWebcamPositionY(0.0);

  PreviewFrameWidget widget(state);
  widget.resize(400, 200);
  widget.show();
  EXPECT_EQ(state.previewView(), &widget);
  ASSERT_TRUE(test::pumpUntil([&] {
    const auto frame = widget.renderer().latestFrame();
    return frame && !frame->image.isNull() && frame->image.size() == QSize(200, 200);
  }));
  const QImage shown = widget.grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(50, 100)), QColor(Qt::black));  // the bar
  EXPECT_EQ(QColor(shown.pixel(105, 5)), QColor(Qt::red));     // the padding's colour in the frame

  const RectD webcam = widget.controller().layers().webcam.frame;
  ASSERT_TRUE(widget.controller().layers().webcam.visible);
  const QPointF at(webcam.midX(), webcam.midY());
  QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  widget.unclaimedPress(&press);
  EXPECT_TRUE(widget.controller().isDraggingWebcam());
  EXPECT_EQ(state.inspectorSelection().kind, InspectorSelection::Kind::camera);
}

}  // namespace
}  // namespace korvane::ui
