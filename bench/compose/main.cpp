// Frame composer benchmark. Composes 600 frames (20 s at 30 fps) of 1920 ×
// 1080 from a 2560 × 1440 screen picture with a gradient background, padding
// 0.08, rounded corners, a shadow, a zoom in and out with motion blur, a
// circular bordered webcam, the cursor and ripple clicks. Prints ms per
// frame on one thread (frames where the zoom moves apart from the others),
// frames per second on all cores, and, measured in the same run, x264
// "veryfast" encoding the same frames; then the blurs against their naive
// forms.
//
//   bench_compose [work-folder]   (default: a temporary folder, removed after)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "platform/media/movie_writer.h"
#include "render/blur.h"
#include "render/frame_composer.h"
#include "render/render_queries.h"

namespace fs = std::filesystem;
using namespace korvane;
using namespace korvane::render;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSourceWidth = 2560;
constexpr int kSourceHeight = 1440;
constexpr int kFrameRate = 30;
constexpr int kFrames = 600;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench_compose: %s\n", what.c_str());
    std::exit(1);
  }
}

// Something like a desktop: light windows with lines of "text" on a darker
// ground, so that scaling has edges to work on.
media::VideoFrame screenPicture() {
  media::VideoFrame frame;
  frame.allocate(kSourceWidth, kSourceHeight);
  std::mt19937 random(7);
  for (int y = 0; y < kSourceHeight; ++y)
    for (int x = 0; x < kSourceWidth; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4;
      const bool window = (x / 640 + y / 480) % 2 == 0;
      const bool text =
          window && (y % 24) < 14 && ((x * 7 + y) / 9) % 5 != 0 && (x % 640) > 40 && (x % 640) < 600;
      const std::uint8_t base = window ? 236 : 52;
      const std::uint8_t v = text ? static_cast<std::uint8_t>(40 + random() % 60) : base;
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(v * 0.95);
      p[2] = static_cast<std::uint8_t>(window ? v : v * 0.8);
      p[3] = 255;
    }
  return frame;
}

media::VideoFrame webcamPicture() {
  media::VideoFrame frame;
  frame.allocate(1280, 720);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x / 5);
      p[1] = static_cast<std::uint8_t>(y / 3);
      p[2] = static_cast<std::uint8_t>(128 + (x ^ y) % 64);
      p[3] = 255;
    }
  return frame;
}

RenderState benchState(const fs::path& session) {
  RenderState s;
  s.sessionDirectory = session;
  s.duration = kFrames / static_cast<double>(kFrameRate);
  s.canvas.backgroundType = "gradient";
  s.canvas.backgroundPadding = 0.08;
  s.canvas.windowCornerRadius = 16;
  s.canvas.shadowIntensity = 0.47;
  s.canvas.shadowBlur = 20;
  s.webcam.showWebcam = true;
  s.webcam.webcamShape = "square";
  s.webcam.webcamSize = 0.25;
  s.webcam.webcamCornerRadius = 0.5;  // a circle
  s.webcam.webcamBorderEnabled = true;
  s.webcamNaturalSize = {1280, 720};
  s.cursor.showCursor = true;
  s.cursor.clickEffect = "ripple";

  // Zoom in over 5–6 s, hold, pan 10–11 s, zoom out over 14–15 s.
  using K = Keyframe<AnimatableTransform>;
  s.screenTransform.setKeyframes({
      K{Uuid::generate(), 0.0, {0.5, 0.5, 1.0}, EasingType::linear},
      K{Uuid::generate(), 5.0, {0.5, 0.5, 1.0}, EasingType::linear},
      K{Uuid::generate(), 6.0, {0.3, 0.4, 2.0}, EasingType::easeInOut},
      K{Uuid::generate(), 10.0, {0.3, 0.4, 2.0}, EasingType::linear},
      K{Uuid::generate(), 11.0, {0.6, 0.5, 2.0}, EasingType::easeInOut},
      K{Uuid::generate(), 14.0, {0.6, 0.5, 2.0}, EasingType::linear},
      K{Uuid::generate(), 15.0, {0.5, 0.5, 1.0}, EasingType::easeInOut},
  });

  RecordedInput input;
  input.telemetryStart = 0;
  input.telemetryDuration = s.duration * 1000;
  input.recordingWidth = kSourceWidth;
  input.recordingHeight = kSourceHeight;
  for (int ms = 0; ms <= s.duration * 1000; ms += 16) {
    const double a = ms / 1000.0;
    input.mouseMoves.push_back(
        {static_cast<double>(ms), 0, 1280 + 900 * std::sin(a * 0.7), 720 + 500 * std::cos(a)});
  }
  for (int ms = 500; ms < s.duration * 1000; ms += 1500) {
    MouseClickEvent click;
    click.processTimeMs = ms;
    click.x = 1280 + 900 * std::sin(ms / 1000.0 * 0.7);
    click.y = 720 + 500 * std::cos(ms / 1000.0);
    input.mouseClicks.push_back(click);
  }
  s.recordedInput = std::make_shared<const RecordedInput>(std::move(input));
  return s;
}

struct Percentiles {
  double mean = 0, median = 0, p95 = 0, worst = 0;
};
Percentiles percentiles(std::vector<double> values) {
  Percentiles p;
  if (values.empty()) return p;
  std::sort(values.begin(), values.end());
  p.mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  p.median = values[values.size() / 2];
  p.p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
  p.worst = values.back();
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ownFolder = argc < 2;
  const fs::path work = ownFolder
                            ? fs::temp_directory_path() / ("bench-compose-" + std::to_string(::getpid()))
                            : fs::path(argv[1]);
  fs::create_directories(work / "recording" / "cursors");
  {
    QImage arrow(32, 32, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x <= y / 2 + 4 && x < 32; ++x)
        arrow.setPixel(x, y, x == 0 || x == y / 2 + 4 ? 0xFFFFFFFF : 0xFF000000);
    check(arrow.save(QString::fromStdString((work / "recording" / "cursors" / "arrow.png").string())),
          "cannot write the cursor");
  }

  const media::VideoFrame screen = screenPicture();
  const media::VideoFrame webcam = webcamPicture();
  const RenderState state = benchState(work);
  const FrameComposer composer;

  const auto inputFor = [&](int n) {
    FrameInput input;
    input.time = n / static_cast<double>(kFrameRate);
    input.screen = media::ImageView::of(screen);
    input.webcam = media::ImageView::of(webcam);
    input.previousTransform = n == 0 ? AnimatableTransform::rest()
                                     : screenTransformAt(state, (n - 1) / static_cast<double>(kFrameRate));
    input.layout.previewScreenWidth = 960;
    return input;
  };
  const auto zoomMoves = [&](int n) {
    const FrameInput input = inputFor(n);
    return motionBlurAmount(screenTransformAt(state, input.time), *input.previousTransform) > 1.0;
  };

  // What each layer costs on one thread: the median over the still frames
  // of the first 5 s as layers are added.
  media::VideoFrame target;
  target.allocate(kWidth, kHeight);
  struct Layer {
    const char* name;
    double median = 0;
  };
  Layer layers[] = {
      {"background (copied)"}, {"+ screen with corners"}, {"+ cursor and clicks"}, {"+ webcam"}};
  for (int variant = 0; variant < 4; ++variant) {
    RenderState st = state;
    if (variant < 2) st.cursor.clickEffect = "none";
    std::vector<double> times;
    for (int round = 0; round < 2; ++round)
      for (int n = 0; n < 150; ++n) {
        FrameInput input = inputFor(n);
        if (variant < 3) input.webcam.reset();
        if (variant < 2) input.includeCursor = false;
        if (variant < 1) input.screen = {};
        const auto start = Clock::now();
        composer.compose(st, input, FrameTarget::of(target));
        if (round == 1) times.push_back(msSince(start));
      }
    layers[variant].median = percentiles(times).median;
  }

  // One thread.
  target.allocate(kWidth, kHeight);
  composer.compose(state, inputFor(0), FrameTarget::of(target));  // fills the caches
  std::vector<double> still;
  std::vector<double> moving;
  const auto oneStart = Clock::now();
  for (int n = 0; n < kFrames; ++n) {
    const FrameInput input = inputFor(n);
    const auto start = Clock::now();
    composer.compose(state, input, FrameTarget::of(target));
    (zoomMoves(n) ? moving : still).push_back(msSince(start));
  }
  const double oneThreadMs = msSince(oneStart);
  const Percentiles s = percentiles(still);
  const Percentiles m = percentiles(moving);

  // All cores, one buffer per thread.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<int> next{0};
  const auto allStart = Clock::now();
  {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i)
      workers.emplace_back([&] {
        media::VideoFrame own;
        own.allocate(kWidth, kHeight);
        for (int n = next++; n < kFrames; n = next++)
          composer.compose(state, inputFor(n), FrameTarget::of(own));
      });
    for (std::thread& w : workers) w.join();
  }
  const double allMs = msSince(allStart);

  // x264 "veryfast" encoding the same frames (its own threads), composing
  // each just before and timing only the encoder.
  double encodeMs = 0;
  {
    media::WriterSettings settings;
    settings.video = media::VideoEncoding{
        .width = kWidth, .height = kHeight, .frameRate = kFrameRate, .preset = "veryfast"};
    auto writer = media::MovieWriter::create(work / "bench.mp4", settings);
    check(writer.ok(), "cannot create the movie writer");
    for (int n = 0; n < kFrames; ++n) {
      composer.compose(state, inputFor(n), FrameTarget::of(target));
      const auto start = Clock::now();
      check(writer->appendVideo(media::ImageView::of(target), media::MediaTime{n * 20, 600}).ok(),
            "append failed");
      encodeMs += msSince(start);
    }
    const auto start = Clock::now();
    check(writer->finish().ok(), "finish failed");
    encodeMs += msSince(start);
  }

  std::printf(
      "compose %d frames %dx%d from %dx%d (gradient, padding 0.08, corners, shadow, zoom with motion blur, "
      "round webcam, cursor, clicks)\n",
      kFrames, kWidth, kHeight, kSourceWidth, kSourceHeight);
  std::printf("  one thread: %.2f ms per frame overall\n", oneThreadMs / kFrames);
  std::printf("    zoom still  (%3zu frames): mean %.2f  median %.2f  p95 %.2f  worst %.2f ms\n",
              still.size(), s.mean, s.median, s.p95, s.worst);
  std::printf("    zoom moving (%3zu frames): mean %.2f  median %.2f  p95 %.2f  worst %.2f ms\n",
              moving.size(), m.mean, m.median, m.p95, m.worst);
  std::printf("    by layer (median of still frames):");
  for (const Layer& layer : layers) std::printf("  %s %.2f ms", layer.name, layer.median);
  std::printf("\n");
  std::printf("  %u threads: %.0f frames/s\n", threads, kFrames * 1000.0 / allMs);
  std::printf("  x264 veryfast encoding the same frames: %.0f frames/s (%.2f ms per frame)\n",
              kFrames * 1000.0 / encodeMs, encodeMs / kFrames);
  std::printf("  composing on one thread is %.1fx the encoder's speed, on all cores %.1fx\n",
              encodeMs / oneThreadMs, encodeMs / allMs);

  // The blurs against their naive forms.
  {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    QImage mask(kWidth, kHeight, QImage::Format_Alpha8);
    mask.fill(0);
    for (int y = 200; y < 880; ++y) std::fill_n(mask.scanLine(y) + 300, 1300, std::uint8_t{120});
    const auto block = [](QImage& i, int channels) {
      return PixelBlock{i.bits(), i.width(), i.height(), static_cast<int>(i.bytesPerLine()), channels};
    };
    // Best of three runs on fresh copies, after one to warm the scratch
    // memory up.
    const auto timeIt = [](QImage& subject, auto&& blur) {
      double best = 1e30;
      QImage result;
      for (int run = 0; run < 4; ++run) {
        result = subject.copy();
        result.bits();
        const auto start = Clock::now();
        blur(result);
        if (run > 0) best = std::min(best, msSince(start));
      }
      subject = result;
      return best;
    };
    QImage a = mask, b = mask;
    const double fastMask = timeIt(a, [&](QImage& i) { gaussianBlur(block(i, 1), 20); });
    const double naiveMask = timeIt(b, [&](QImage& i) { gaussianBlurNaive(block(i, 1), 20); });
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        worst = std::max(worst, std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]));
    std::printf(
        "gaussian blur, sigma 20, 1920x1080 mask (the shadow): %.1f ms, naive %.1f ms (%.0fx), largest "
        "difference %d levels\n",
        fastMask, naiveMask, naiveMask / fastMask, worst);
    QImage c = image.copy(0, 0, 960, 540), d = c;
    const double fastImage = timeIt(c, [&](QImage& i) { gaussianBlur(block(i, 4), 8); });
    const double naiveImage = timeIt(d, [&](QImage& i) { gaussianBlurNaive(block(i, 4), 8); });
    std::printf("gaussian blur, sigma 8, 960x540 BGRA: %.1f ms, naive %.1f ms (%.0fx)\n", fastImage,
                naiveImage, naiveImage / fastImage);
    QImage e = image.copy(0, 0, 1728, 972), f = e;
    const double fastMotion = timeIt(e, [&](QImage& i) { horizontalMotionBlur(block(i, 4), 20); });
    const double naiveMotion = timeIt(f, [&](QImage& i) { horizontalMotionBlurNaive(block(i, 4), 20); });
    std::printf("motion blur, radius 20, 1728x972 BGRA (the screen): %.1f ms, naive %.1f ms (%.0fx)\n",
                fastMotion, naiveMotion, naiveMotion / fastMotion);
  }

  if (ownFolder) fs::remove_all(work);
  return 0;
}
