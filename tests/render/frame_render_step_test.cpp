// The frame render step end to end on a render snapshot built by hand: the
// motion blur between frames, the order of the effects, what is visible at
// the ends of a span, the code-typing window's place and the failure of a
// frame that cannot be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "pixel_support.h"
#include "platform/media/video_frame.h"
#include "render/code_typing_renderer.h"
#include "render/frame_composer.h"
#include "render/frame_render_step.h"

namespace korvane::render {
namespace {

using test::at;
using test::Rgb;

// A 320 × 180 screen of narrow vertical stripes, so that any sideways blur shows.
media::VideoFrame stripes() {
  media::VideoFrame frame;
  frame.allocate(320, 180);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4;
      const std::uint8_t v = (x / 2) % 2 ? 230 : 20;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  return frame;
}

RenderState bareState() {
  RenderState state;
  state.duration = 10.0;
  state.canvas.backgroundPadding = 0.0;
  state.canvas.windowCornerRadius = 0.0;
  state.canvas.shadowIntensity = 0.0;
  state.cursor.showCursor = false;
  state.webcam.showWebcam = false;
  return state;
}

FrameRenderSettings size(int w, int h) {
  FrameRenderSettings s;
  s.width = w;
  s.height = h;
  return s;
}

AnnotationModel filledRect(double start, double end, const char* color) {
  AnnotationModel a(EditorAnnotationType::rectangle, start, end, LayerParent::canvas, 0.25, 0.25, 0.5, 0.5);
  a.fillColorHex = a.strokeColorHex = color;
  return a;
}

TEST(FrameRenderStep, MotionBlurFollowsTheZoomChangeSoASecondFrameFromOneSampleHasNone) {
  RenderState state = bareState();
  state.screenTransform.setKeyframe(0.0, {0.5, 0.5, 2.0}, EasingType::linear);
  const media::VideoFrame screen = stripes();
  const FrameRenderStep step;
  const AnimatableTransform rest = AnimatableTransform::rest();

  const FrameRenderResult first = step.render(state, media::ImageView::of(screen), 1.0, rest, size(320, 180));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.transform, (AnimatableTransform{0.5, 0.5, 2.0}));
  EXPECT_DOUBLE_EQ(motionBlurAmount(first.transform, rest), 150.0);

  const FrameRenderResult second =
      step.render(state, media::ImageView::of(screen), 1.0, first.transform, size(320, 180));
  const FrameRenderResult sharp =
      step.render(state, media::ImageView::of(screen), 1.0, std::nullopt, size(320, 180));
  EXPECT_DOUBLE_EQ(motionBlurAmount(second.transform, first.transform), 0.0);
  EXPECT_TRUE(second.frame == sharp.frame);
  EXPECT_FALSE(first.frame == sharp.frame);
  // Without zoom keyframes the transform is the rest one.
  EXPECT_EQ(step.render(bareState(), media::ImageView::of(screen), 1.0, rest, size(320, 180)).transform,
            rest);
}

TEST(FrameRenderStep, EffectsFollowTheAnnotationListAndTheOverlayLies) {
  const media::VideoFrame screen = stripes();
  const FrameRenderStep step;
  AnnotationModel highlight(EditorAnnotationType::highlight, 0, 5, LayerParent::canvas, 0.0, 0.0, 0.5, 1.0);
  highlight.fillColorHex = "#FFFFFF";
  AnnotationModel blur(EditorAnnotationType::blur, 0, 5, LayerParent::canvas, 0.4, 0.0, 0.2, 1.0);
  blur.blurRadius = 6;

  RenderState state = bareState();
  state.regions.annotations = {highlight, blur};
  const QImage highlightThenBlur =
      step.render(state, media::ImageView::of(screen), 1.0, {}, size(320, 180)).frame;
  state.regions.annotations = {blur, highlight};
  const QImage blurThenHighlight =
      step.render(state, media::ImageView::of(screen), 1.0, {}, size(320, 180)).frame;
  // Highlighted white left of x = 160; a blur after it smears that edge.
  EXPECT_EQ(at(blurThenHighlight, 158, 90), (Rgb{255, 255, 255}));
  EXPECT_LT(at(highlightThenBlur, 158, 90).r, 250);
}

TEST(FrameRenderStep, ThingsAreVisibleFromTheirStartUntilJustBeforeTheirEnd) {
  const media::VideoFrame screen = stripes();
  const FrameRenderStep step;
  RenderState state = bareState();
  const QImage bare = step.render(state, media::ImageView::of(screen), 2.0, {}, size(320, 180)).frame;

  state.regions.annotations = {filledRect(2.0, 4.0, "#FF0000")};
  CodeTypingRegionModel code;
  code.parent = LayerParent::canvas;
  code.startTime = 2.0;
  code.endTime = 4.0;
  code.x = 0.0;
  code.y = 0.0;
  code.width = 0.2;
  code.height = 0.2;
  state.regions.codeTypingRegions = {code};
  const Rgb background = test::rgb(CodeTypingRenderer::themeColors(code.theme).background);

  const QImage atStart = step.render(state, media::ImageView::of(screen), 2.0, {}, size(320, 180)).frame;
  EXPECT_EQ(at(atStart, 160, 90), (Rgb{255, 0, 0}));
  EXPECT_EQ(at(atStart, 32, 30), background);
  const QImage atEnd = step.render(state, media::ImageView::of(screen), 4.0, {}, size(320, 180)).frame;
  const QImage bareAtEnd =
      step.render(bareState(), media::ImageView::of(screen), 4.0, {}, size(320, 180)).frame;
  EXPECT_TRUE(atEnd == bareAtEnd);
  EXPECT_FALSE(atStart == bare);

  // A caption shows only while captions are switched on.
  RenderState captioned = bareState();
  TranscriptData transcript;
  transcript.segments = {{"A caption", 0, 9000, {}, std::nullopt}};
  captioned.transcript = std::make_shared<const TranscriptData>(transcript);
  EXPECT_TRUE(step.render(captioned, media::ImageView::of(screen), 2.0, {}, size(320, 180)).frame == bare);
  captioned.captionStyle.showTranscript = true;
  EXPECT_FALSE(step.render(captioned, media::ImageView::of(screen), 2.0, {}, size(320, 180)).frame == bare);
}

TEST(FrameRenderStep, CodeTypingWindowLiesAtItsRectangle) {
  const media::VideoFrame screen = stripes();
  const FrameRenderStep step;
  RenderState state = bareState();
  CodeTypingRegionModel code;
  code.parent = LayerParent::canvas;
  code.startTime = 0.0;
  code.endTime = 9.0;
  code.x = 0.1;
  code.y = 0.2;
  code.width = 0.5;
  code.height = 0.5;
  code.cornerRadius = 0;
  code.showTitleBar = false;
  code.theme = CodeEditorTheme::githubDark;
  state.regions.codeTypingRegions = {code};
  // 400 × 200: the window covers x 40…240, y 40…140.
  const QImage frame = step.render(state, media::ImageView::of(screen), 1.0, {}, size(400, 200)).frame;
  const Rgb background = test::rgb(CodeTypingRenderer::themeColors(code.theme).background);
  EXPECT_EQ(at(frame, 41, 138), background);
  EXPECT_EQ(at(frame, 238, 41), background);
  EXPECT_NE(at(frame, 38, 138), background);
  EXPECT_NE(at(frame, 242, 41), background);
  EXPECT_NE(at(frame, 100, 142), background);

  // Video-parented and reaching past the screen's edge: cut there, not squeezed.
  state.canvas.backgroundPadding = 0.2;  // screen 240 × 120 at (80, 40)
  code.parent = LayerParent::video;
  code.x = 0.5;
  code.y = 0.0;
  code.width = 1.0;
  code.height = 1.0;
  state.regions.codeTypingRegions = {code};
  const QImage cut = step.render(state, media::ImageView::of(screen), 1.0, {}, size(400, 200)).frame;
  EXPECT_EQ(at(cut, 250, 100), background);
  EXPECT_NE(at(cut, 330, 100), background);
}

TEST(FrameRenderStep, AFrameThatCannotBeMadeIsAFailureWithTheTransform) {
  RenderState state = bareState();
  state.screenTransform.setKeyframe(0.0, {0.3, 0.4, 1.5}, EasingType::linear);
  const media::VideoFrame screen = stripes();
  const FrameRenderStep step;
  for (const auto& [w, h] : {std::pair{0, 100}, std::pair{100, -1}, std::pair{1 << 20, 1 << 20}}) {
    const FrameRenderResult result = step.render(state, media::ImageView::of(screen), 1.0, {}, size(w, h));
    EXPECT_FALSE(result.ok()) << w << " x " << h;
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.transform, (AnimatableTransform{0.3, 0.4, 1.5}));
  }

  // Into a buffer of the caller's: the same pixels as a frame of its own;
  // a buffer of another size is a failure and stays as it was.
  const QImage own = step.render(state, media::ImageView::of(screen), 1.0, {}, size(64, 36)).frame;
  media::VideoFrame pooled;
  pooled.allocate(64, 36);
  const FrameRenderResult into = step.renderInto(state, media::ImageView::of(screen), 1.0, {}, size(64, 36),
                                                 {}, FrameTarget::of(pooled));
  ASSERT_TRUE(into.ok()) << into.error;
  EXPECT_TRUE(QImage(pooled.pixels.data(), 64, 36, pooled.stride, QImage::Format_ARGB32_Premultiplied) ==
              own);
  media::VideoFrame wrong;
  wrong.allocate(32, 36);
  std::fill(wrong.pixels.begin(), wrong.pixels.end(), std::uint8_t{7});
  const FrameRenderResult refused =
      step.renderInto(state, media::ImageView::of(screen), 1.0, {}, size(64, 36), {}, FrameTarget::of(wrong));
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(std::all_of(wrong.pixels.begin(), wrong.pixels.end(), [](std::uint8_t b) { return b == 7; }));
}

TEST(FrameRenderStep, SeveralThreadsRenderTheSameFramesAsOne) {
  RenderState state = bareState();
  AnnotationModel text(EditorAnnotationType::text, 0, 9, LayerParent::canvas, 0.1, 0.1, 0.8, 0.3);
  text.text = "Threads";
  AnnotationModel keysCap(EditorAnnotationType::keyCombination, 0, 9, LayerParent::video, 0.1, 0.6, 0.4, 0.3);
  keysCap.keyComboStyle = KeyComboStyle::glass;
  AnnotationModel blur(EditorAnnotationType::blur, 0, 9, LayerParent::canvas, 0.5, 0.5, 0.4, 0.4);
  blur.blurRadius = 3;
  state.regions.annotations = {text, keysCap, blur};
  CodeTypingRegionModel code;
  code.startTime = 0;
  code.endTime = 9;
  code.width = code.height = 0.4;
  state.regions.codeTypingRegions = {code};
  state.captionStyle.showTranscript = true;
  TranscriptData transcript;
  transcript.segments = {{"A caption", 0, 9000, {}, std::nullopt}};
  state.transcript = std::make_shared<const TranscriptData>(transcript);

  const media::VideoFrame screen = stripes();
  const FrameRenderStep step;
  const std::vector<double> times = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5};
  std::vector<QImage> alone;
  for (double t : times)
    alone.push_back(step.render(state, media::ImageView::of(screen), t, {}, size(320, 180)).frame);

  std::vector<QImage> together(times.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < times.size(); ++i)
    threads.emplace_back([&, i] {
      together[i] = step.render(state, media::ImageView::of(screen), times[i], {}, size(320, 180)).frame;
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << times[i];
}

}  // namespace
}  // namespace korvane::render
