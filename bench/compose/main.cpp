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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "platform/media/movie_writer.h"
#include "render/blur.h"
#include "render/frame_composer.h"
#include "render/render_queries.h"
#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace korvane;
using namespace korvane::render;
using bench::check;
using bench::Clock;
using bench::kFrameRate;
using bench::msSince;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 600;

RenderState benchState(const fs::path& session) {
  // Zoom in over 5–6 s, hold, pan 10–11 s, zoom out over 14–15 s.
  RenderState s = bench::screenLayers(session, kFrames / static_cast<double>(kFrameRate), {5.0, 10.0, 14.0});
  s.canvas.backgroundType = "gradient";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::WorkFolder folder("bench-compose", argc < 2 ? fs::path() : fs::path(argv[1]));
  const fs::path& work = folder.path();
  bench::writeCursor(work);

  // One picture of the generated recording and of its webcam.
  media::VideoFrame screen;
  bench::paintScreen(screen, 150);
  media::VideoFrame webcam;
  bench::paintWebcam(webcam, 0);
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
    layers[variant].median = bench::figures(times).median;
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
  const bench::Figures s = bench::figures(still);
  const bench::Figures m = bench::figures(moving);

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
      kFrames, kWidth, kHeight, bench::kScreenWidth, bench::kScreenHeight);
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

  return 0;
}
