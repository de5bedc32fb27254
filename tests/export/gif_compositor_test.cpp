// The GIF frame compositor: where the screen and the webcam land, the zoom
// about a point, and the backgrounds, by pixel probes.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <tuple>

#include "export/export_fixture.h"
#include "export/gif_frame_compositor.h"
#include "render/wallpaper_presets.h"

namespace korvane::test {
namespace {

using ex::GifFrameCompositor;

// A screen picture of `width` × `height` whose columns are coloured by
// quarters of its width: red, green, blue, white from the left.
media::VideoFrame quarterScreen(int width, int height) {
  media::VideoFrame frame;
  frame.allocate(width, height);
  const QRgb quarters[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(frame.row(y));
    for (int x = 0; x < width; ++x) row[x] = quarters[x * 4 / width];
  }
  return frame;
}

std::shared_ptr<render::RenderState> colourProject(double padding = 0.05) {
  auto state = std::make_shared<render::RenderState>();
  state->media.video = "screen.mp4";
  state->duration = 10.0;
  state->canvas.backgroundType = "color";
  state->canvas.backgroundColor = Color{0.0, 0.0, 0.0, 1.0};
  state->canvas.backgroundPadding = padding;
  state->webcam.showWebcam = false;
  return state;
}

QImage compose(const std::shared_ptr<render::RenderState>& state, const media::VideoFrame& screen,
               int width = 1920, int height = 1080, double time = 1.0) {
  QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::magenta);
  GifFrameCompositor compositor(state);
  EXPECT_TRUE(compositor.compose(media::ImageView::of(screen), time, target));
  return target;
}

bool near(QRgb actual, QRgb expected, int tolerance = 3) {
  return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
         std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
         std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

std::string hex(QRgb c) {
  return QColor(c).name().toStdString();
}

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);

struct Probe {
  int x, y;
  QRgb colour;
};

void expectProbes(const QImage& image, std::initializer_list<Probe> probes, const char* what) {
  for (const Probe& p : probes)
    EXPECT_TRUE(near(image.pixel(p.x, p.y), p.colour))
        << what << " at (" << p.x << ", " << p.y << "): " << hex(image.pixel(p.x, p.y)) << " instead of "
        << hex(p.colour);
}

TEST(GifFrameCompositor, FitsTheScreenIntoThePaddedArea) {
  // 1920 × 1080 fills the padded area (96, 54, 1728 × 972) exactly.
  expectProbes(compose(colourProject(), quarterScreen(1920, 1080)),
               {{94, 540, kBlack},
                {98, 540, kRed},
                {1822, 540, kWhite},
                {1826, 540, kBlack},
                {960, 52, kBlack},
                {500, 56, kRed},
                {500, 1024, kRed},
                {500, 1028, kBlack}},
               "1920x1080");
  // 1440 × 900 is 1555.2 × 972 with its left edge at 182.4.
  expectProbes(
      compose(colourProject(), quarterScreen(1440, 900)),
      {{180, 540, kBlack}, {185, 540, kRed}, {1735, 540, kWhite}, {1740, 540, kBlack}, {185, 56, kRed}},
      "1440x900");
}

TEST(GifFrameCompositor, ZoomKeepsThePointItIsAbout) {
  const media::VideoFrame screen = quarterScreen(1920, 1080);
  // Across the padded area (96…1824), the screen columns shown at 10 %,
  // 45 %, 55 % and 95 % of its width.
  const auto column = [](double fraction) { return static_cast<int>(96 + fraction * 1728); };

  auto centre = colourProject();
  centre->screenTransform.setKeyframe(0.0, AnimatableTransform{0.5, 0.5, 2.0}, EasingType::linear);
  // Shown: screen columns 0.25…0.75, so green then blue; the padding stays
  // black, the screen cut to the padded area.
  expectProbes(compose(centre, screen),
               {{column(0.10), 540, kGreen},
                {column(0.45), 540, kGreen},
                {column(0.55), 540, kBlue},
                {column(0.95), 540, kBlue},
                {90, 540, kBlack},
                {1830, 540, kBlack},
                {960, 50, kBlack}},
               "about the centre");

  auto corner = colourProject();
  corner->screenTransform.setKeyframe(0.0, AnimatableTransform{0.0, 0.0, 2.0}, EasingType::linear);
  // The top-left corner stays: screen columns 0…0.5 are shown, and the top
  // row of the padded area is still the screen.
  expectProbes(compose(corner, screen),
               {{column(0.10), 540, kRed},
                {column(0.45), 540, kRed},
                {column(0.55), 540, kGreen},
                {column(0.95), 540, kGreen},
                {column(0.10), 56, kRed},
                {90, 540, kBlack}},
               "about the top-left corner");
}

TEST(GifFrameCompositor, Backgrounds) {
  const media::VideoFrame screen = quarterScreen(160, 90);
  auto gradient = colourProject(0.2);
  gradient->canvas.backgroundType = "gradient";
  gradient->canvas.gradientColor1 = Color{1.0, 0.0, 0.0, 1.0};
  gradient->canvas.gradientColor2 = Color{0.0, 0.0, 1.0, 1.0};
  const QImage g = compose(gradient, screen, 320, 180);
  expectProbes(g, {{0, 0, kRed}, {319, 179, kBlue}}, "gradient corners");

  // A wallpaper that no preset has (a custom picture among them) shows the
  // fallback colour; a preset shows itself.
  auto unknown = colourProject(0.2);
  unknown->canvas.backgroundType = "image";
  unknown->canvas.wallpaperPresetID = "no-such-wallpaper";
  unknown->canvas.customWallpaperPath = "/nonexistent/picture.png";
  expectProbes(compose(unknown, screen, 320, 180), {{2, 2, qRgb(31, 31, 38)}, {317, 177, qRgb(31, 31, 38)}},
               "fallback");
  auto preset = colourProject(0.2);
  preset->canvas.backgroundType = "image";
  preset->canvas.wallpaperPresetID = render::wallpaperPresets().front().id;
  EXPECT_FALSE(near(compose(preset, screen, 320, 180).pixel(2, 2), qRgb(31, 31, 38), 1));
}

TEST(GifFrameCompositor, WebcamSquareRestsOnItsBottomLeftCorner) {
  TempDir dir;
  const std::filesystem::path webcam = dir / "webcam.mp4";
  ASSERT_TRUE(
      run("ffmpeg -y -f lavfi -i color=c=0x00ff00:s=320x180:r=30:d=1 -c:v libx264 -pix_fmt yuv420p '" +
          webcam.string() + "'"));
  const media::VideoFrame screen = quarterScreen(1920, 1080);
  const auto project = [&](double opacity) {
    auto state = colourProject();
    state->media.webcam = webcam;
    state->webcam.showWebcam = true;
    state->webcam.webcamSize = 0.25;
    CameraPositionModel place;
    place.startTime = 0.0;
    place.endTime = 0.001;
    place.positionX = 0.85;
    place.positionY = 0.15;
    place.opacity = opacity;
    place.size = 1.0;
    state->regions.cameraPositions = {place};
    return state;
  };
  // A 270-pixel square from x 1402.5 and 121.5 above the bottom; the 16:9
  // picture fills its lower 151.875 rows. Above it, the screen shows.
  // The frame time lies past the movie's end: its last picture is used.
  expectProbes(compose(project(1.0), screen, 1920, 1080, 5.0),
               {{1405, 950, kGreen},
                {1669, 810, kGreen},
                {1400, 900, kWhite},
                {1500, 700, kWhite},
                {1675, 900, kWhite},
                {1500, 962, kWhite}},
               "opaque webcam");
  expectProbes(compose(project(0.5), screen, 1920, 1080, 5.0), {{1500, 900, qRgb(128, 255, 128)}},
               "half webcam");
  expectProbes(compose(project(0.0), screen, 1920, 1080, 5.0), {{1500, 900, kWhite}}, "hidden webcam");
}

TEST(GifFrameCompositor, AnEmptyScreenGivesNoFrame) {
  QImage target(64, 36, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::magenta);
  GifFrameCompositor compositor(colourProject());
  media::VideoFrame empty;
  EXPECT_FALSE(compositor.compose(media::ImageView::of(empty), 0.0, target));
  EXPECT_EQ(target.pixel(10, 10), QColor(Qt::magenta).rgb());
}

}  // namespace
}  // namespace korvane::test
