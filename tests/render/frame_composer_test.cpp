// The frame composer drawn into small buffers and read back pixel by pixel:
// flat regions are compared with a tolerance of a few levels per channel,
// edges by which side of a boundary a colour lies.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pixel_support.h"
#include "render/blur.h"
#include "render/frame_composer.h"
#include "render/render_queries.h"
#include "render/wallpaper_presets.h"
#include "support/temp_dir.h"

namespace korvane::render {
namespace {

using test::kBlack;
using test::kBlue;
using test::kGreen;
using test::kMagenta;
using test::kRed;
using test::kYellow;
using test::near;
using test::Rgb;

Rgb rgb(const Color& c) {
  return {static_cast<int>(std::lround(c.red * 255)), static_cast<int>(std::lround(c.green * 255)),
          static_cast<int>(std::lround(c.blue * 255))};
}

Rgb mix(Rgb a, Rgb b, double f) {
  return {static_cast<int>(std::lround(a.r + (b.r - a.r) * f)),
          static_cast<int>(std::lround(a.g + (b.g - a.g) * f)),
          static_cast<int>(std::lround(a.b + (b.b - a.b) * f))};
}

// A picture whose colour is given per pixel.
media::VideoFrame picture(int width, int height, const std::function<Rgb(int, int)>& colour) {
  media::VideoFrame frame;
  frame.allocate(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      std::uint8_t* p = frame.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(c.b);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.r);
      p[3] = 255;
    }
  return frame;
}
media::VideoFrame solid(int width, int height, Rgb c) {
  return picture(width, height, [c](int, int) { return c; });
}

Rgb pixel(const media::VideoFrame& frame, int x, int y) {
  const std::uint8_t* p = frame.row(y) + x * 4;
  return {p[2], p[1], p[0]};
}

void savePng(const std::filesystem::path& path, const media::VideoFrame& frame) {
  std::filesystem::create_directories(path.parent_path());
  QImage(frame.pixels.data(), frame.width, frame.height, frame.stride, QImage::Format_RGB32)
      .save(QString::fromStdString(path.string()));
}

// A snapshot on a flat blue background without shadow, corners, webcam,
// cursor or clicks: only what a test turns on shows.
RenderState plainState() {
  RenderState s;
  s.canvas.backgroundType = "color";
  s.canvas.backgroundColor = {0, 0, 1, 1};
  s.canvas.backgroundPadding = 0;
  s.canvas.shadowIntensity = 0;
  s.canvas.windowCornerRadius = 0;
  s.webcam.showWebcam = false;
  s.cursor.showCursor = false;
  s.cursor.clickEffect = "none";
  return s;
}

void holdTransform(RenderState& s, AnimatableTransform t) {
  s.screenTransform.setKeyframes(
      {Keyframe<AnimatableTransform>{Uuid::generate(), 0.0, t, EasingType::linear}});
}

struct Composed {
  media::VideoFrame frame;
  ComposedFrame result;
  Rgb at(int x, int y) const { return pixel(frame, x, y); }
};

Composed compose(const FrameComposer& composer, const RenderState& state, const media::VideoFrame* screen,
                 int width, int height, FrameInput input = {}) {
  Composed out;
  out.frame.allocate(width, height);
  if (screen) input.screen = media::ImageView::of(*screen);
  out.result = composer.compose(state, input, FrameTarget::of(out.frame));
  return out;
}

// --- Layout --------------------------------------------------------------------

TEST(FrameLayoutTest, WorkedExamples) {
  RenderState s = plainState();
  s.canvas.backgroundPadding = 0.05;
  const FrameLayout same = computeFrameLayout(s, 0, {1920, 1080}, {1920, 1080});
  EXPECT_EQ(same.screenRect, (RectD{96, 54, 1728, 972}));
  EXPECT_EQ(same.screenClipRect, (RectD{96, 54, 1728, 972}));

  const FrameLayout narrow = computeFrameLayout(s, 0, {1920, 1080}, {1440, 1080});
  EXPECT_EQ(narrow.screenRect, (RectD{312, 54, 1296, 972}));
  EXPECT_EQ(narrow.screenClipRect, (RectD{96, 54, 1728, 972}));
  s.canvas.recordingPositionX = 1;
  EXPECT_EQ(computeFrameLayout(s, 0, {1920, 1080}, {1440, 1080}).screenRect, (RectD{624, 54, 1296, 972}));
  s.canvas.recordingPositionX = 0;

  // Zoom 2 on the point a quarter from the left and the top: that point
  // lands at the fitted screen's centre; a base zoom below 1 counts as 1.
  s.canvas.recordingZoom = 0.5;
  const FrameLayout zoomed = computeFrameLayout(s, 0, {0.25, 0.25, 2.0}, {1920, 1080}, {1920, 1080});
  EXPECT_EQ(zoomed.pointInVideo(0.25, 0.25), (PointD{960, 540}));
  EXPECT_EQ(zoomed.videoFrame.width, 2 * 1728);

  // The preview's letterboxed frame: a 1:1 project in a 1000 × 500 view.
  RenderState p = plainState();
  p.canvas.aspectRatio = AspectRatioOption::oneByOne;
  p.canvas.backgroundPadding = 0.1;
  const FrameLayout boxed = computeFrameLayout(p, 0, {1000, 500}, {1920, 1080}, {.letterbox = true});
  EXPECT_EQ(boxed.outputFrame, (RectD{250, 0, 500, 500}));
  EXPECT_EQ(boxed.screenRect, (RectD{300, 137.5, 400, 225}));

  // Lengths set against the preview are scaled by the fitted width over the
  // preview's screen width.
  EXPECT_DOUBLE_EQ(
      computeFrameLayout(s, 0, {1920, 1080}, {1920, 1080}, {.previewScreenWidth = 864}).previewScale, 2.0);
  EXPECT_DOUBLE_EQ(same.previewScale, 1.0);
}

TEST(FrameLayoutTest, PaddingAndRadiusKeptInRange) {
  RenderState s = plainState();
  s.canvas.backgroundPadding = 0.7;
  s.canvas.windowCornerRadius = 5000;
  const FrameLayout layout = computeFrameLayout(s, 0, {200, 100}, {160, 90});
  EXPECT_DOUBLE_EQ(layout.padding, 0.49);
  EXPECT_GT(layout.screenRect.width, 0);
  EXPECT_GT(layout.screenRect.height, 0);
  EXPECT_DOUBLE_EQ(layout.screenCornerRadius, 0.5 * layout.screenRect.height);
  s.canvas.backgroundPadding = -0.2;
  EXPECT_DOUBLE_EQ(computeFrameLayout(s, 0, {200, 100}, {160, 90}).padding, 0.0);
}

TEST(FrameLayoutTest, WebcamBox) {
  RenderState s = plainState();
  s.webcam.showWebcam = true;
  s.webcam.webcamSize = 0.25;
  s.webcam.webcamPositionX = 1;
  s.webcam.webcamPositionY = 0;
  // 270 × 270 in the lower-right corner.
  EXPECT_EQ(computeFrameLayout(s, 0, {1920, 1080}, {1920, 1080}).webcamFrame, (RectD{1650, 810, 270, 270}));
  s.webcam.webcamShape = "horizontal";
  EXPECT_EQ(computeFrameLayout(s, 0, {1920, 1080}, {1920, 1080}).webcamFrame, (RectD{1440, 810, 480, 270}));
  s.webcam.showWebcam = false;
  EXPECT_FALSE(computeFrameLayout(s, 0, {1920, 1080}, {1920, 1080}).webcamFrame);
}

// --- Screen and background ----------------------------------------------------

TEST(FrameComposerTest, ScreenEdgesAtSeveralShapesAndPaddings) {
  struct Case {
    int width, height, sourceWidth, sourceHeight;
    double padding;
    RectD screen;
  };
  const Case cases[] = {
      {200, 100, 160, 90, 0.05, {20, 5, 160, 90}},  // wider than the screen's shape
      {100, 200, 160, 80, 0.1, {10, 80, 80, 40}},   // a tall frame: bands above and below
      {160, 90, 320, 180, 0.0, {0, 0, 160, 90}},    // no padding: the screen fills it
      {120, 120, 60, 120, 0.25, {45, 30, 30, 60}},  // a tall screen in a square
  };
  FrameComposer composer;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " padding " +
                 std::to_string(c.padding));
    RenderState s = plainState();
    s.canvas.backgroundPadding = c.padding;
    const media::VideoFrame screen = solid(c.sourceWidth, c.sourceHeight, kRed);
    const Composed out = compose(composer, s, &screen, c.width, c.height);
    EXPECT_EQ(out.result.layout.screenRect, c.screen);
    // Laid out from the decoded picture's own size.
    EXPECT_EQ(out.result.layout,
              computeFrameLayout(s, 0, {static_cast<double>(c.width), static_cast<double>(c.height)},
                                 {static_cast<double>(c.sourceWidth), static_cast<double>(c.sourceHeight)}));
    const int left = static_cast<int>(c.screen.x), top = static_cast<int>(c.screen.y);
    const int right = left + static_cast<int>(c.screen.width),
              bottom = top + static_cast<int>(c.screen.height);
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    EXPECT_TRUE(near(out.at(left, midY), kRed));
    EXPECT_TRUE(near(out.at(right - 1, midY), kRed));
    EXPECT_TRUE(near(out.at(midX, top), kRed));
    EXPECT_TRUE(near(out.at(midX, bottom - 1), kRed));
    if (left > 0) {
      EXPECT_TRUE(near(out.at(left - 1, midY), kBlue));
    }
    if (right < c.width) {
      EXPECT_TRUE(near(out.at(right, midY), kBlue));
    }
    if (top > 0) {
      EXPECT_TRUE(near(out.at(midX, top - 1), kBlue));
    }
    if (bottom < c.height) {
      EXPECT_TRUE(near(out.at(midX, bottom), kBlue));
    }
  }
}

TEST(FrameComposerTest, LetterboxLeavesBlackBars) {
  FrameComposer composer;
  RenderState s = plainState();
  s.canvas.aspectRatio = AspectRatioOption::oneByOne;
  FrameInput input;
  input.layout.letterbox = true;
  const Composed out = compose(composer, s, nullptr, 200, 100, input);
  EXPECT_TRUE(near(out.at(49, 50), kBlack));
  EXPECT_TRUE(near(out.at(50, 50), kBlue));
  EXPECT_TRUE(near(out.at(149, 50), kBlue));
  EXPECT_TRUE(near(out.at(150, 50), kBlack));
  // Without letterboxing the frame fills the target whatever the ratio.
  EXPECT_TRUE(near(compose(composer, s, nullptr, 200, 100).at(0, 0), kBlue));
}

TEST(FrameComposerTest, Backgrounds) {
  FrameComposer composer;
  korvane::test::TempDir dir;
  RenderState s = plainState();

  // A wallpaper that names no preset: the dark blue-grey.
  s.canvas.backgroundType = "image";
  s.canvas.wallpaperPresetID = "no-such-preset";
  EXPECT_TRUE(near(compose(composer, s, nullptr, 40, 20).at(20, 10), (Rgb{31, 31, 38})));
  // A missing picture falls back to the preset.
  s.canvas.wallpaperPresetID = "midnight";
  s.canvas.customWallpaperPath = (dir / "missing.png").string();
  EXPECT_TRUE(near(compose(composer, s, nullptr, 40, 20).at(20, 10), (Rgb{0x16, 0x1B, 0x22}), 4));

  // A picture covers the frame from its bottom-left corner: a wide one is
  // cut at the right (100 × 50 scaled by 2.16 into 192 × 108), a tall one
  // at the top.
  const media::VideoFrame wide = picture(100, 50, [](int x, int) { return x < 50 ? kGreen : kYellow; });
  savePng(dir / "wide.png", wide);
  s.canvas.customWallpaperPath = (dir / "wide.png").string();
  const Composed w = compose(composer, s, nullptr, 192, 108);
  EXPECT_TRUE(near(w.at(104, 54), kGreen));  // centred it would be yellow
  EXPECT_TRUE(near(w.at(112, 54), kYellow));
  EXPECT_TRUE(near(w.at(191, 0), kYellow));
  const media::VideoFrame tall = picture(50, 100, [](int, int y) { return y < 80 ? kRed : kGreen; });
  savePng(dir / "tall.png", tall);
  s.canvas.customWallpaperPath = (dir / "tall.png").string();
  const Composed t = compose(composer, s, nullptr, 192, 108);
  EXPECT_TRUE(near(t.at(96, 107), kGreen));
  EXPECT_TRUE(near(t.at(96, 40), kGreen));  // centred it would be red
  EXPECT_TRUE(near(t.at(96, 10), kRed));

  // Two-colour gradient from the top-left to the bottom-right corner.
  s.canvas.backgroundType = "gradient";
  s.canvas.gradientColor1 = {1, 0, 0, 1};
  s.canvas.gradientColor2 = {0, 0, 1, 1};
  const Composed g = compose(composer, s, nullptr, 200, 100);
  EXPECT_TRUE(near(g.at(0, 0), kRed, 4));
  EXPECT_TRUE(near(g.at(199, 99), kBlue, 4));
}

TEST(FrameComposerTest, WallpaperUsesAllStopsAlongItsAngle) {
  FrameComposer composer;
  struct Case {
    const char* id;
    int startX, startY, endX, endY;  // where the first and the last colour lie
  };
  // 180°: right to left; 45°: bottom-left to top-right; 135°: bottom-right
  // to top-left.
  const Case cases[] = {{"ocean", 199, 100, 0, 100}, {"sunset", 0, 199, 199, 0}, {"ember", 199, 199, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    RenderState s = plainState();
    s.canvas.backgroundType = "image";
    s.canvas.wallpaperPresetID = c.id;
    const Composed out = compose(composer, s, nullptr, 200, 200);
    const WallpaperPreset* preset = findWallpaperPreset(c.id);
    ASSERT_NE(preset, nullptr);
    ASSERT_EQ(preset->colors.size(), 3u);
    EXPECT_TRUE(near(out.at(c.startX, c.startY), rgb(preset->colors[0]), 4));
    EXPECT_TRUE(near(out.at(c.endX, c.endY), rgb(preset->colors[2]), 4));
    EXPECT_TRUE(near(out.at(100, 100), rgb(preset->colors[1]), 4));
  }
  EXPECT_EQ(wallpaperPresets().size(), 12u);
  EXPECT_EQ(findWallpaperPreset("rose")->name, "Rose Gold");
}

TEST(FrameComposerTest, ShadowOnlyWithPadding) {
  FrameComposer composer;
  RenderState s = plainState();
  s.canvas.shadowIntensity = 1.0;
  s.canvas.shadowBlur = 4;
  const media::VideoFrame screen = solid(120, 90, kRed);  // 4:3 in 16:9: background beside it
  const Composed none = compose(composer, s, &screen, 160, 90);
  EXPECT_TRUE(near(none.at(19, 45), kBlue, 0));
  EXPECT_TRUE(near(none.at(141, 89), kBlue, 0));

  s.canvas.backgroundPadding = 0.1;  // screen (32, 9, 96, 72), its shadow 4 px lower
  const Composed shadowed = compose(composer, s, &screen, 160, 90);
  EXPECT_LT(shadowed.at(80, 82).b, 128);  // under the bottom edge
  EXPECT_TRUE(near(shadowed.at(80, 45), kRed));
  EXPECT_TRUE(near(shadowed.at(2, 2), kBlue, 4));
}

TEST(FrameComposerTest, RoundedCornersShowTheBackground) {
  FrameComposer composer;
  RenderState s = plainState();
  s.canvas.backgroundPadding = 0.1;
  s.canvas.windowCornerRadius = 12;
  const media::VideoFrame screen = solid(160, 90, kRed);
  const Composed out = compose(composer, s, &screen, 200, 100);
  const RectD r = out.result.layout.screenRect;  // (28.9, 10, 142.2, 80)
  const int left = static_cast<int>(std::ceil(r.minX())), top = static_cast<int>(std::ceil(r.minY()));
  const int right = static_cast<int>(std::floor(r.maxX())) - 1,
            bottom = static_cast<int>(std::floor(r.maxY())) - 1;
  for (auto [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}})
    EXPECT_TRUE(near(out.at(x, y), kBlue)) << x << "," << y;
  EXPECT_TRUE(near(out.at(left, (top + bottom) / 2), kRed));
  EXPECT_TRUE(near(out.at((left + right) / 2, top), kRed));
  EXPECT_TRUE(near(out.at(left + 12, top + 12), kRed));

  // A radius beyond half the shorter side makes a pill, not a failure.
  s.canvas.windowCornerRadius = 1000;
  const Composed pill = compose(composer, s, &screen, 200, 100);
  EXPECT_TRUE(near(pill.at(left + 1, (top + bottom) / 2), kRed));
  EXPECT_TRUE(near(pill.at(left + 8, top + 1), kBlue));
  EXPECT_TRUE(near(pill.at(100, 50), kRed));
}

TEST(FrameComposerTest, CodeTypingWindowsLieOverTheScreenUnclipped) {
  FrameComposer composer;
  RenderState s = plainState();
  s.canvas.backgroundPadding = 0.25;
  const media::VideoFrame screen = solid(100, 50, kRed);  // (50, 25, 100, 50)
  FrameInput input;
  const media::VideoFrame window = solid(10, 10, kYellow);
  input.codeTypingImages.push_back(
      {QImage(window.pixels.data(), 10, 10, window.stride, QImage::Format_RGB32).copy(),
       {40, 40, 40, 20},
       0.5});
  const Composed out = compose(composer, s, &screen, 200, 100, input);
  EXPECT_TRUE(near(out.at(45, 50), mix(kBlue, kYellow, 0.5)));  // beyond the screen's edge
  EXPECT_TRUE(near(out.at(70, 50), mix(kRed, kYellow, 0.5)));
  EXPECT_TRUE(near(out.at(85, 50), kRed));
}

// --- Zoom and motion blur --------------------------------------------------------

TEST(FrameComposerTest, ZoomPlacesSourcePixelsWhereTheTransformSays) {
  FrameComposer composer;
  RenderState s = plainState();
  holdTransform(s, {0.25, 0.25, 2.0});
  // Each source pixel's red and green give its position.
  const media::VideoFrame screen = picture(64, 64, [](int x, int y) { return Rgb{x * 4, y * 4, 0}; });
  const Composed out = compose(composer, s, &screen, 128, 128);
  EXPECT_EQ(out.result.transform, (AnimatableTransform{0.25, 0.25, 2.0}));
  // The output centre shows the source point (16, 16); a quarter further
  // right, (24, 16).
  EXPECT_TRUE(near(out.at(64, 64), (Rgb{64, 64, 0}), 4));
  EXPECT_TRUE(near(out.at(96, 64), (Rgb{96, 64, 0}), 4));
  EXPECT_TRUE(near(out.at(0, 0), (Rgb{0, 0, 0}), 4));

  // A base zoom with an offset moves the picture by fitted widths.
  RenderState o = plainState();
  o.canvas.recordingZoom = 2;
  o.canvas.recordingOffsetX = 0.25;
  const Composed shifted = compose(composer, o, &screen, 128, 128);
  EXPECT_TRUE(near(shifted.at(64, 64), (Rgb{96, 128, 0}), 4));
}

TEST(FrameComposerTest, MotionBlurThresholds) {
  EXPECT_DOUBLE_EQ(motionBlurAmount({0.5, 0.5, 2.0}, AnimatableTransform::rest()), 150.0);
  EXPECT_DOUBLE_EQ(motionBlurAmount({0.6, 0.4, 1.0}, AnimatableTransform::rest()), 60.0);
  EXPECT_EQ(motionBlurRadius(1.0), 0.0);
  EXPECT_EQ(motionBlurRadius(5.0), 5.0);
  EXPECT_EQ(motionBlurRadius(50.0), 20.0);

  FrameComposer composer;
  RenderState s = plainState();
  const media::VideoFrame screen = picture(200, 100, [](int x, int) { return x < 100 ? kRed : kGreen; });
  const auto blurredAt = [&](double amount) {
    FrameInput input;
    input.previousTransform = AnimatableTransform{0.5 + amount / 300.0, 0.5, 1.0};  // amount = dx · 20 · 15
    return compose(composer, s, &screen, 200, 100, input);
  };
  const Composed sharp = blurredAt(0.99);
  EXPECT_TRUE(near(sharp.at(99, 50), kRed, 1));
  EXPECT_TRUE(near(sharp.at(100, 50), kGreen, 1));
  const Composed smeared = blurredAt(5.0);  // 11 px wide
  EXPECT_TRUE(near(smeared.at(97, 50), mix(kRed, kGreen, 3.0 / 11.0), 4));
  EXPECT_TRUE(near(smeared.at(94, 50), kRed, 1));
  EXPECT_TRUE(near(smeared.at(106, 50), kGreen, 1));
  // The snapshot has no previous frame and never blurs.
  EXPECT_TRUE(near(compose(composer, s, &screen, 200, 100).at(99, 50), kRed, 1));
}

// --- Webcam --------------------------------------------------------------------------

struct WebcamFixture {
  FrameComposer composer;
  RenderState s = plainState();
  // Left half green, right half yellow.
  media::VideoFrame camera = picture(100, 50, [](int x, int) { return x < 50 ? kGreen : kYellow; });
  WebcamFixture() {
    s.webcam.showWebcam = true;
    s.webcam.webcamSize = 0.25;  // a 50 × 50 box in 400 × 200 ...
    s.webcam.webcamPositionX = 1;
    s.webcam.webcamPositionY = 0;  // ... at (350, 150)
    s.webcam.webcamCornerRadius = 0;
    s.webcam.webcamBorderEnabled = false;
    s.webcamNaturalSize = {100, 50};
  }
  Composed draw(double time = 0) {
    FrameInput input;
    input.time = time;
    input.webcam = media::ImageView::of(camera);
    return compose(composer, s, nullptr, 400, 200, input);
  }
};

TEST(FrameComposerWebcamTest, BoxFillFocusAndMirror) {
  WebcamFixture f;
  const Composed centred = f.draw();
  EXPECT_TRUE(near(centred.at(349, 175), kBlue));
  EXPECT_TRUE(near(centred.at(351, 175), kGreen));
  EXPECT_TRUE(near(centred.at(373, 151), kGreen));
  EXPECT_TRUE(near(centred.at(377, 198), kYellow));
  EXPECT_TRUE(near(centred.at(375, 149), kBlue));

  f.s.webcam.webcamFocusX = 0.0;  // kept at the margin: the left half fills the box
  const Composed left = f.draw();
  EXPECT_TRUE(near(left.at(398, 175), kGreen));
  f.s.webcam.webcamMirrored = true;  // the same box, from the flipped picture
  const Composed mirrored = f.draw();
  EXPECT_TRUE(near(mirrored.at(351, 175), kYellow));
  EXPECT_TRUE(near(mirrored.at(398, 175), kYellow));
  EXPECT_TRUE(near(mirrored.at(349, 175), kBlue));
}

TEST(FrameComposerWebcamTest, MaskShapeAndOpacity) {
  WebcamFixture f;
  f.s.webcam.webcamCornerRadius = 0.5;  // a circle
  f.s.webcam.webcamFocusX = 0.25;       // all green
  const Composed round = f.draw();
  EXPECT_TRUE(near(round.at(351, 151), kBlue));
  EXPECT_TRUE(near(round.at(398, 198), kBlue));
  EXPECT_TRUE(near(round.at(375, 175), kGreen));
  EXPECT_TRUE(near(round.at(351, 175), kGreen));

  // A box of the whole shorter side has square corners whatever the radius.
  f.s.webcam.webcamSize = 1.0;
  EXPECT_TRUE(near(f.draw().at(201, 1), kGreen));
  f.s.webcam.webcamSize = 0.25;

  // Removed background: no mask.
  f.s.webcam.webcamFilter = CameraFilter::removeBackground;
  EXPECT_TRUE(near(f.draw().at(351, 151), kGreen));
  f.s.webcam.webcamFilter = CameraFilter::none;

  f.s.webcam.webcamBaseOpacity = 0.5;
  EXPECT_TRUE(near(f.draw().at(375, 175), mix(kBlue, kGreen, 0.5)));
  f.s.webcam.webcamBaseOpacity = 0.0;
  EXPECT_TRUE(near(f.draw().at(375, 175), kBlue, 0));
}

TEST(FrameComposerWebcamTest, Border) {
  WebcamFixture f;
  f.s.webcam.webcamFocusX = 0.25;
  f.s.webcam.webcamBorderEnabled = true;
  f.s.webcam.webcamBorderWidth = 4;
  f.s.webcam.webcamBorderColorHex = "#FF0000";
  f.s.webcam.webcamBorderOpacity = 1.5;  // counts as 1
  const Composed opaque = f.draw();
  EXPECT_TRUE(near(opaque.at(351, 175), kRed));
  EXPECT_TRUE(near(opaque.at(375, 152), kRed));
  EXPECT_TRUE(near(opaque.at(356, 175), kGreen));
  f.s.webcam.webcamBorderOpacity = -0.2;  // counts as 0
  EXPECT_TRUE(near(f.draw().at(351, 175), kGreen));
  f.s.webcam.webcamBorderOpacity = 1;
  f.s.webcam.webcamBorderColorHex = "not a colour";  // black
  EXPECT_TRUE(near(f.draw().at(351, 175), kBlack));
  f.s.webcam.webcamFilter = CameraFilter::removeBackground;  // frameless: no border
  EXPECT_TRUE(near(f.draw().at(351, 175), kGreen));
}

TEST(FrameComposerWebcamTest, HiddenBeforeItsStartAndHeldAtItsEnd) {
  WebcamFixture f;
  f.s.webcamStartOffsetSec = 1.0;
  EXPECT_TRUE(near(f.draw(0.5).at(375, 175), kBlue, 0));
  EXPECT_FALSE(near(f.draw(1.0).at(375, 175), kBlue, 0));
  EXPECT_FALSE(webcamSourceTime(f.s, 0.5, 3.0));
  EXPECT_DOUBLE_EQ(*webcamSourceTime(f.s, 2.0, 3.0), 1.0);
  EXPECT_DOUBLE_EQ(*webcamSourceTime(f.s, 9.0, 3.0), 2.99);
  EXPECT_FALSE(webcamSourceTime(f.s, 2.0, 0.0));
  f.s.webcam.showWebcam = false;
  EXPECT_FALSE(webcamSourceTime(f.s, 2.0, 3.0));
  EXPECT_TRUE(near(f.draw(2.0).at(375, 175), kBlue, 0));
}

// --- Cursor and clicks -----------------------------------------------------------------

// A 200 × 100 screen filling a 200 × 100 frame, with telemetry in
// milliseconds of the timeline and pointer positions in its pixels.
struct PointerFixture {
  FrameComposer composer;
  korvane::test::TempDir dir;
  RenderState s = plainState();
  media::VideoFrame screen = solid(200, 100, kBlue);
  PointerFixture() {
    s.sessionDirectory = dir.path();
    savePng(dir / "recording" / "cursors" / "arrow.png", solid(24, 24, kMagenta));
    s.duration = 10;
    s.cursor.showCursor = true;
    setInput([](RecordedInput& in) {
      in.telemetryStart = 0;
      in.telemetryDuration = 10000;
      in.recordingWidth = 200;
      in.recordingHeight = 100;
    });
  }
  void setInput(const std::function<void(RecordedInput&)>& edit) {
    RecordedInput in = *s.recordedInput;
    edit(in);
    s.recordedInput = std::make_shared<const RecordedInput>(std::move(in));
  }
  void moves(std::vector<MouseMoveEvent> list) {
    setInput([&](RecordedInput& in) { in.mouseMoves = list; });
  }
  void clickAt(double ms, double x, double y) {
    MouseClickEvent e;
    e.processTimeMs = ms;
    e.x = x;
    e.y = y;
    setInput([&](RecordedInput& in) { in.mouseClicks.push_back(e); });
  }
  Composed draw(double time) {
    FrameInput input;
    input.time = time;
    return compose(composer, s, &screen, 200, 100, input);
  }
};

MouseMoveEvent move(double ms, double x, double y) {
  return {ms, 0, x, y};
}

TEST(FrameComposerPointerTest, CursorPlaceAndSizeFromTheTelemetry) {
  PointerFixture f;
  f.moves({move(0, 50, 50), move(5000, 120, 40), move(5100, 130, 40)});
  // The 24 px box's top-left corner lies 2 px left of and above the tip.
  const Composed first = f.draw(0.5);
  EXPECT_TRUE(near(first.at(48, 48), kMagenta));
  EXPECT_TRUE(near(first.at(71, 71), kMagenta));
  EXPECT_TRUE(near(first.at(47, 60), kBlue));
  EXPECT_TRUE(near(first.at(72, 60), kBlue));
  const Composed second = f.draw(5.0);
  EXPECT_TRUE(near(second.at(119, 39), kMagenta));
  EXPECT_TRUE(near(second.at(60, 60), kBlue));

  f.s.cursor.cursorSize = 2;  // 48 px, corner 4 px off the tip
  const Composed large = f.draw(0.5);
  EXPECT_TRUE(near(large.at(46, 46), kMagenta));
  EXPECT_TRUE(near(large.at(93, 93), kMagenta));
  EXPECT_TRUE(near(large.at(95, 60), kBlue));

  // The export's switch and the setting both hide it.
  FrameInput off;
  off.time = 4.9;
  off.includeCursor = false;
  EXPECT_TRUE(near(compose(f.composer, f.s, &f.screen, 200, 100, off).at(60, 60), kBlue, 0));
}

TEST(FrameComposerPointerTest, CursorFadesWhenIdle) {
  PointerFixture f;
  f.moves({move(0, 50, 50), move(8000, 50, 50)});
  EXPECT_TRUE(near(f.draw(0.5).at(60, 60), kMagenta));
  EXPECT_NEAR(cursorOpacity(f.s, 1.15), 0.5, 1e-9);
  EXPECT_TRUE(near(f.draw(1.15).at(60, 60), mix(kBlue, kMagenta, 0.5)));
  EXPECT_TRUE(near(f.draw(3.0).at(60, 60), kBlue, 0));
}

TEST(FrameComposerPointerTest, ClickEffectRadiiAtAClicksTime) {
  PointerFixture f;
  f.s.cursor.showCursor = false;  // clicks show without the cursor
  f.s.cursor.clickEffectColor = {1, 0, 0, 0.4};
  f.s.cursor.clickEffectSize = 40;
  f.clickAt(1000, 100, 50);
  f.s.cursor.clickEffect = "ripple";
  // At the click: a disc out to 8 px fading out at 12 px.
  const Composed fresh = f.draw(1.0);
  EXPECT_TRUE(near(fresh.at(106, 50), kRed));
  EXPECT_TRUE(near(fresh.at(114, 50), kBlue, 0));
  // Halfway through its 0.4 s: out to 18 px, fading out at 22 px, at half
  // strength.
  const Composed half = f.draw(1.2);
  EXPECT_TRUE(near(half.at(116, 50), mix(kBlue, kRed, 0.5)));
  EXPECT_TRUE(near(half.at(124, 50), kBlue, 0));

  f.s.cursor.clickEffect = "highlight";  // a glow of 20 px at half strength, full colour to 8 px
  const Composed glow = f.draw(1.2);
  EXPECT_TRUE(near(glow.at(106, 50), mix(kBlue, kRed, 0.4)));
  EXPECT_TRUE(near(glow.at(122, 50), kBlue, 0));
  EXPECT_TRUE(near(f.draw(1.45).at(100, 50), kBlue, 0));  // over after 0.4 s

  f.s.cursor.clickEffect = "none";
  EXPECT_TRUE(near(f.draw(1.0).at(102, 50), kBlue, 0));
}

// --- Blurs ----------------------------------------------------------------------------

TEST(BlurTest, FastFormsStayWithinAFewLevelsOfTheNaiveOnes) {
  // Noise with hard-edged blocks, in a block inside a larger buffer.
  std::mt19937 random(3);
  const auto make = [&](int channels) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(90 * 70 * channels));
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>((i / 400) % 2 ? 230 : random() % 40);
    return bytes;
  };
  for (int channels : {1, 4}) {
    for (double sigma : {1.5, 6.0, 14.0}) {
      std::vector<std::uint8_t> fast = make(channels), naive = fast;
      gaussianBlur(PixelBlock{fast.data(), 80, 60, 90 * channels, channels}.sub(5, 5, 70, 50), sigma);
      gaussianBlurNaive(PixelBlock{naive.data(), 80, 60, 90 * channels, channels}.sub(5, 5, 70, 50), sigma);
      int worst = 0;
      for (std::size_t i = 0; i < fast.size(); ++i) worst = std::max(worst, std::abs(fast[i] - naive[i]));
      EXPECT_LE(worst, 3) << "sigma " << sigma << ", " << channels << " channels";
    }
    for (int radius : {1, 5, 20}) {
      std::vector<std::uint8_t> fast = make(channels), naive = fast;
      horizontalMotionBlur(PixelBlock{fast.data(), 80, 60, 90 * channels, channels}, radius);
      horizontalMotionBlurNaive(PixelBlock{naive.data(), 80, 60, 90 * channels, channels}, radius);
      int worst = 0;
      for (std::size_t i = 0; i < fast.size(); ++i) worst = std::max(worst, std::abs(fast[i] - naive[i]));
      EXPECT_LE(worst, 1) << "radius " << radius << ", " << channels << " channels";
    }
  }
}

// --- Concurrency --------------------------------------------------------------------

TEST(FrameComposerTest, ThreadsComposeTheSameFrames) {
  PointerFixture f;
  f.s.canvas.backgroundType = "image";
  f.s.canvas.wallpaperPresetID = "aurora";
  f.s.canvas.backgroundPadding = 0.08;
  f.s.canvas.shadowIntensity = 0.5;
  f.s.canvas.windowCornerRadius = 10;
  f.s.cursor.clickEffect = "ripple";
  f.moves({move(0, 50, 50), move(3000, 150, 60)});
  f.clickAt(2000, 100, 50);
  holdTransform(f.s, {0.4, 0.6, 1.5});
  const media::VideoFrame screen = picture(200, 100, [](int x, int y) { return Rgb{x, y * 2, 90}; });
  const auto frameAt = [&](const FrameComposer& composer, double time) {
    FrameInput input;
    input.time = time;
    input.previousTransform = AnimatableTransform::rest();
    return compose(composer, f.s, &screen, 200, 100, input).frame.pixels;
  };
  const std::vector<double> times{0.5, 1.9, 2.1, 3.5};
  std::vector<std::vector<std::uint8_t, media::AlignedAllocator<std::uint8_t>>> expected;
  {
    const FrameComposer alone;  // the shared composer's caches are filled by the threads
    for (double t : times) expected.push_back(frameAt(alone, t));
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round)
        for (std::size_t k = 0; k < times.size(); ++k)
          if (frameAt(f.composer, times[k]) != expected[k]) ++mismatches[i];
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace korvane::render
