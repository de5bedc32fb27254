// The editor window's overlays over the live preview: the preview's frame
// already holds the annotations' contents, so the overlays draw only their
// guides and handles there; over the plain stand-in, which composes nothing,
// they still draw the contents themselves.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

#include "editor/editor_fixture.h"
#include "support/editor_stand_ins/frame_stand_in.h"
#include "support/temp_dir.h"
#include "ui/editorwindow/image_annotation_view.h"
#include "ui/editorwindow/video_preview_view.h"
#include "ui/preview/preview_frame_widget.h"

namespace korvane::ui {
namespace {

constexpr QRgb kBorder = 0xffff0000;   // the blur's border colour
constexpr QRgb kPicture = 0xff00ff00;  // the image annotation's picture

struct Drawn {
  int border = 0;   // pixels of the blur's border colour
  int picture = 0;  // pixels of the picture's colour
  int other = 0;    // any other pixel drawn (guides, handles)
};

// The overlay layer alone over a transparent picture, over `frameView`.
Drawn drawOverlays(EditorState& state, FrameView* frameView) {
  QWidget host;
  host.resize(400, 300);
  frameView->setParent(&host);
  frameView->setGeometry(host.rect());
  OverlayLayer layer(state, frameView, &host);
  layer.setGeometry(host.rect());
  QImage image(host.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  layer.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  Drawn drawn;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) == 0) continue;
      if (p == kBorder)
        ++drawn.border;
      else if (p == kPicture)
        ++drawn.picture;
      else
        ++drawn.other;
    }
  return drawn;
}

TEST(PreviewOverlaysOverTheFrame, DrawOnlyGuidesAndHandlesWhereTheFrameHoldsTheAnnotations) {
  test::TempDir dir;
  QImage green(64, 64, QImage::Format_ARGB32);
  green.fill(kPicture);
  ASSERT_TRUE(green.save(QString::fromStdString((dir / "green.png").string())));
  auto opened = test::openEditor(dir.path());
  EditorState& state = *opened->state;
  state.clock().setDuration(2.0);
  state.setPlayer(opened->players.factory()(dir / "screen.mp4", PlaybackMode::clockOnly));
  state.setAspectRatio(AspectRatioOption::automatic);
  state.seek(0.5);

  AnnotationModel blur(EditorAnnotationType::blur, 0, 2, LayerParent::canvas, 0.1, 0.1, 0.3, 0.3);
  blur.showBorder = true;
  blur.borderColorHex = "#FF0000";
  blur.borderWidth = 6;
  AnnotationModel picture(EditorAnnotationType::image, 0, 2, LayerParent::canvas, 0.5, 0.5, 0.3, 0.3);
  picture.lane = 1;
  picture.imagePath = (dir / "green.png").string();
  picture.imageFitMode = ImageFitMode::stretch;
  state.setAnnotations({blur, picture});
  QImage loaded;
  ASSERT_TRUE(test::pumpUntil([&] {
    return ImageCache::shared().lookup(QString::fromStdString(picture.imagePath), &loaded) ==
           ImageCache::Status::ready;
  }));

  const std::function<FrameView*()> standIn = [&] { return new FrameStandIn(state); };
  const std::function<FrameView*()> live = [&] { return new PreviewFrameWidget(state); };

  // Over the stand-in the overlays draw the border and the picture.
  const Drawn overStandIn = drawOverlays(state, standIn());
  EXPECT_GT(overStandIn.border, 500);
  EXPECT_GT(overStandIn.picture, 5000);

  // Over the live preview they draw nothing while nothing is selected...
  const Drawn overPreview = drawOverlays(state, live());
  EXPECT_EQ(overPreview.border + overPreview.picture + overPreview.other, 0);

  // ...and only the guide and handles of the selected one.
  state.select(InspectorSelection::annotation(blur.id));
  const Drawn selected = drawOverlays(state, live());
  EXPECT_EQ(selected.border, 0);
  EXPECT_EQ(selected.picture, 0);
  EXPECT_GT(selected.other, 100);
  state.select(InspectorSelection::annotation(picture.id));
  EXPECT_EQ(drawOverlays(state, live()).picture, 0);

  // An image with no picture chosen keeps its placeholder: the frame has
  // nothing there.
  std::vector<AnnotationModel> list = state.annotations();
  list[1].imagePath.clear();
  state.setAnnotations(list);
  state.select(InspectorSelection{});
  const Drawn placeholder = drawOverlays(state, live());
  EXPECT_GT(placeholder.other, 1000);
}

}  // namespace
}  // namespace korvane::ui
