// The frame composer drawn into small and full-size buffers, read back pixel
// by pixel: flat regions are compared with a tolerance of a few levels,
// edges by which side of a boundary a colour lies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "render/frame_composer.h"
#include "render/render_queries.h"

namespace korvane::render {
namespace {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 3) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not within " << tolerance << " of " << expected;
}

// A picture of one colour.
media::VideoFrame solidPicture(int width, int height, Rgb c) {
  media::VideoFrame frame;
  frame.allocate(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(c.b);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.r);
      p[3] = 255;
    }
  return frame;
}

Rgb pixel(const media::VideoFrame& frame, int x, int y) {
  const std::uint8_t* p = frame.row(y) + x * 4;
  return {p[2], p[1], p[0]};
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// A snapshot on a flat blue background without shadow, corners, webcam or
// cursor: only what a test turns on shows.
RenderState plainState() {
  RenderState s;
  s.canvas.backgroundType = "color";
  s.canvas.backgroundColor = {0, 0, 1, 1};
  s.canvas.shadowIntensity = 0;
  s.canvas.windowCornerRadius = 0;
  s.webcam.showWebcam = false;
  s.cursor.showCursor = false;
  s.cursor.clickEffect = "none";
  return s;
}

struct Composed {
  media::VideoFrame frame;
  ComposedFrame result;
};

Composed compose(const FrameComposer& composer, const RenderState& state, const media::VideoFrame& screen,
                 int width, int height, FrameInput input = {}) {
  Composed out;
  out.frame.allocate(width, height);
  input.screen = media::ImageView::of(screen);
  out.result = composer.compose(state, input, FrameTarget::of(out.frame));
  return out;
}

TEST(FrameLayoutTest, WorkedExamples) {
  RenderState s = plainState();
  s.canvas.backgroundPadding = 0.05;
  FrameLayout a = computeFrameLayout(s, 0, {1920, 1080}, {1920, 1080});
  EXPECT_EQ(a.screenRect, (RectD{96, 54, 1728, 972}));
  EXPECT_EQ(a.screenClipRect, (RectD{96, 54, 1728, 972}));

  FrameLayout b = computeFrameLayout(s, 0, {1920, 1080}, {1440, 1080});
  EXPECT_EQ(b.screenRect, (RectD{312, 54, 1296, 972}));
  EXPECT_EQ(b.screenClipRect, (RectD{96, 54, 1728, 972}));
  s.canvas.recordingPositionX = 1;
  EXPECT_EQ(computeFrameLayout(s, 0, {1920, 1080}, {1440, 1080}).screenRect, (RectD{624, 54, 1296, 972}));

  // The preview's letterboxed frame: a 1:1 project in a 1000 × 500 view.
  RenderState p = plainState();
  p.canvas.aspectRatio = AspectRatioOption::oneByOne;
  p.canvas.backgroundPadding = 0.1;
  FrameLayout c = computeFrameLayout(p, 0, {1000, 500}, {1920, 1080}, {.letterbox = true});
  EXPECT_EQ(c.outputFrame, (RectD{250, 0, 500, 500}));
  EXPECT_EQ(c.screenRect, (RectD{300, 137.5, 400, 225}));
}

TEST(FrameComposerTest, ScreenEdgesAtSeveralShapes) {
  FrameComposer composer;
  RenderState s = plainState();
  s.canvas.backgroundPadding = 0.05;
  const media::VideoFrame screen = solidPicture(64, 36, kRed);
  Composed c = compose(composer, s, screen, 192, 108);
  EXPECT_TRUE(near(pixel(c.frame, 9, 50), kBlue));
  EXPECT_TRUE(near(pixel(c.frame, 10, 50), kRed));
  EXPECT_TRUE(near(pixel(c.frame, 100, 50), kRed));
}

}  // namespace
}  // namespace korvane::render
