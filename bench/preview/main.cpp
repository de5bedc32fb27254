// Live preview benchmark. Writes a 10 s, 30 fps, 2560 × 1440 screen
// recording (H.264 at 20 Mbit/s, x264 "veryfast", a key frame every 2 s, as
// the recorder writes it) and a 1280 × 720 webcam movie, then plays the
// recording through the preview's render thread into a 1280 × 720 view with
// every layer on: wallpaper, padding, rounded corners, shadow, zoom and pan
// with motion blur, circular bordered webcam, cursor, ripple clicks, text,
// rectangle, blur and spotlight annotations and a code-typing window.
//
// Prints ms per preview frame (median, 99th percentile, worst) from the
// request to the finished frame, twice: with the frames asked for as the
// player's clock asks them (one every 1/30 s) and with each frame asked for
// as soon as the one before is finished (no frame skipped either way). Then
// the time from a seek (paused) to the first frame shown and to the exact
// frame (a seek shows the kept picture of its key frame first). Beside them,
// measured in the same run: decoding the screen alone, at full size and at
// the size the view needs, and decoding a key frame's picture with and
// without deblocking.
//
// The process keeps to two processors unless told otherwise. A work folder
// that already holds the movies is used as it is.
//
//   bench_preview [--cores N] [work-folder]   (default: a temporary folder, removed after)

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/frame_grabber.h"
#include "preview/preview_renderer.h"
#include "render/render_state.h"
#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace korvane;
using bench::check;
using bench::Clock;
using bench::kFrameRate;
using bench::msSince;

namespace {

constexpr int kFrames = 300;

render::RenderState benchState(const fs::path& work) {
  // Zoom in over 2–3 s, hold, pan 5–6 s, zoom out over 8–9 s.
  render::RenderState s = bench::screenLayers(work, kFrames / double(kFrameRate), {2.0, 5.0, 8.0});
  s.media.video = work / "screen.mp4";
  s.media.webcam = work / "webcam.mp4";
  s.canvas.aspectRatio = AspectRatioOption::sixteenByNine;
  s.canvas.backgroundType = "wallpaper";
  AnnotationModel text(EditorAnnotationType::text, 0.0, 10.0, LayerParent::canvas, 0.1, 0.05, 0.5, 0.1);
  text.text = "Live preview";
  AnnotationModel box(EditorAnnotationType::rectangle, 0.0, 10.0, LayerParent::video, 0.2, 0.3, 0.2, 0.2);
  AnnotationModel blur(EditorAnnotationType::blur, 0.0, 10.0, LayerParent::video, 0.6, 0.6, 0.2, 0.15);
  AnnotationModel spotlight(EditorAnnotationType::spotlight, 0.0, 10.0, LayerParent::video, 0.3, 0.3, 0.3,
                            0.3);
  s.regions.annotations = {text, box, blur, spotlight};
  CodeTypingRegionModel code;
  code.startTime = 0.0;
  code.endTime = 10.0;
  code.parent = LayerParent::canvas;
  code.x = 0.55;
  code.y = 0.55;
  code.width = 0.35;
  code.height = 0.3;
  code.sourceCode = "int main() {\n  return 0;\n}\n";
  s.regions.codeTypingRegions = {code};
  return s;
}

// Times each frame of 10 s played in `renderer`, asked for at its time
// (paced: not before the player's clock reaches it), from the request to the
// finished frame.
std::vector<double> play(preview::PreviewRenderer& renderer,
                         const std::shared_ptr<const render::RenderState>& state, SizeD view, bool paced) {
  renderer.waitForFrame(renderer.update(state, view, 0.0, false));  // opens the decoders
  std::vector<double> ms;
  const auto begin = Clock::now();
  for (int n = 0; n < kFrames; ++n) {
    if (paced) std::this_thread::sleep_until(begin + std::chrono::microseconds(n * 1'000'000LL / kFrameRate));
    const auto start = Clock::now();
    const auto frame = renderer.waitForFrame(renderer.update(state, view, n / double(kFrameRate), true));
    ms.push_back(msSince(start));
    check(frame && !frame->image.isNull(),
          "a frame was not drawn: " + (frame ? frame->error : std::string()));
  }
  return ms;
}

void printFrames(const char* what, const std::vector<double>& ms) {
  const bench::Figures f = bench::figures(ms);
  const auto late = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 1000.0 / kFrameRate; });
  std::printf(
      "  %s: %.2f ms per frame median, %.2f ms 99th percentile, %.2f ms worst, %ld of %d over 1/30 s\n", what,
      f.median, f.p99, f.worst, static_cast<long>(late), kFrames);
}

}  // namespace

int main(int argc, char** argv) {
  int cores = 2;
  fs::path given;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cores") == 0 && i + 1 < argc)
      cores = std::atoi(argv[++i]);
    else
      given = argv[i];
  }
  const bench::WorkFolder folder("bench-preview", given);
  const fs::path& work = folder.path();
  bench::keepToProcessors(cores);

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // text is drawn

  bench::writeCursor(work);
  bench::writeRecording(work, kFrames);

  // Decoding alone, for comparison: the screen picture of each frame in
  // turn, at full size and at the size the view needs (half).
  const auto decodeAll = [&](int maxWidth, int maxHeight) {
    media::FrameGrabber::Options options;
    options.applyRotation = true;
    options.maxWidth = maxWidth;
    options.maxHeight = maxHeight;
    auto grabber = media::FrameGrabber::open(work / "screen.mp4", options);
    check(grabber.ok(), "cannot open the recording");
    return bench::timeEach(kFrames, [&](int n) {
      check(grabber->pictureAt(n / double(kFrameRate)).ok(), "cannot decode a frame");
    });
  };
  const bench::Figures decodeFull = bench::figures(decodeAll(0, 0));
  const bench::Figures decodeHalf =
      bench::figures(decodeAll(bench::kScreenWidth / 2, bench::kScreenHeight / 2));
  // The key frames' pictures that the preview keeps, at the size the view
  // needs: decoded as they are, and without deblocking, five rounds each.
  const auto decodeKeys = [&](bool skipLoopFilter) {
    media::FrameGrabber::Options options;
    options.applyRotation = true;
    options.maxWidth = bench::kScreenWidth / 2;
    options.maxHeight = bench::kScreenHeight / 2;
    auto grabber = media::FrameGrabber::open(work / "screen.mp4", options);
    check(grabber.ok(), "cannot open the recording");
    const std::vector<double> keys = grabber->keyFrameTimes();
    check(!keys.empty(), "the recording has no key frame index");
    return bench::timeEach(static_cast<int>(keys.size()) * 5, [&](int n) {
      check(grabber->keyFramePicture(keys[static_cast<std::size_t>(n) % keys.size()], skipLoopFilter).ok(),
            "cannot decode a key frame");
    });
  };
  const bench::Figures keyPlain = bench::figures(decodeKeys(false));
  const bench::Figures keyFast = bench::figures(decodeKeys(true));

  const auto state = std::make_shared<const render::RenderState>(benchState(work));
  const SizeD view{1280, 720};
  std::vector<double> pacedMs, backToBackMs;
  preview::PreviewRenderer::Statistics played;
  {
    preview::PreviewRenderer renderer;
    pacedMs = play(renderer, state, view, true);
    played = renderer.statistics();
  }
  {
    preview::PreviewRenderer renderer;
    backToBackMs = play(renderer, state, view, false);
  }

  // Seek while paused: from the end of playback to times all over the
  // recording; the first frame shown (the key frame's picture, or the exact
  // one) and the exact frame.
  preview::PreviewRenderer renderer;
  play(renderer, state, view, false);
  std::atomic<std::uint64_t> seekRequest{0};
  std::atomic<double> firstShownMs{-1};
  Clock::time_point seekStart;
  QObject::connect(
      &renderer, &preview::PreviewRenderer::frameReady, &renderer,
      [&] {
        const auto frame = renderer.latestFrame();
        if (frame && frame->request == seekRequest && firstShownMs < 0) firstShownMs = msSince(seekStart);
      },
      Qt::DirectConnection);
  const double seeks[] = {4.53, 1.2, 8.77, 0.1, 6.02, 2.98, 9.9, 3.33, 7.41, 0.7};
  std::vector<double> exactMs, firstMs;
  int nearShown = 0;
  for (const double t : seeks) {
    firstShownMs = -1;
    seekStart = Clock::now();
    seekRequest = renderer.update(state, view, t, false);
    const auto frame = renderer.waitForFrame(seekRequest);
    exactMs.push_back(msSince(seekStart));
    firstMs.push_back(firstShownMs >= 0 ? firstShownMs.load() : exactMs.back());
    if (firstMs.back() < exactMs.back() - 0.5) ++nearShown;
    const double expected = std::floor(t * kFrameRate + 1e-9) / kFrameRate;
    check(frame->screenFrameTime && std::fabs(*frame->screenFrameTime - expected) < 1e-6,
          "a seek did not show the exact frame");
  }

  std::printf(
      "preview of a %d x %d, %d fps recording into a %.0f x %.0f view, every layer on, %d processor(s)\n",
      bench::kScreenWidth, bench::kScreenHeight, kFrameRate, view.width, view.height, cores);
  std::printf("  playing %d frames (goal: 99th percentile under 16 ms)\n", kFrames);
  printFrames("as the player's clock asks", pacedMs);
  printFrames("back to back", backToBackMs);
  std::printf("  decoder repositionings while playing: screen %d, webcam %d\n", played.screenSeeks,
              played.webcamSeeks);
  std::printf(
      "  reference, decoding the screen alone: full size %.2f ms per frame median, %.2f ms 99th percentile;"
      " at the size the view needs (%d x %d) %.2f ms median, %.2f ms 99th percentile\n",
      decodeFull.median, decodeFull.p99, bench::kScreenWidth / 2, bench::kScreenHeight / 2, decodeHalf.median,
      decodeHalf.p99);
  std::printf(
      "  reference, a key frame's picture at the size the view needs: %.1f ms median, %.1f ms worst;"
      " without deblocking %.1f ms median, %.1f ms worst\n",
      keyPlain.median, keyPlain.worst, keyFast.median, keyFast.worst);
  const bench::Figures first = bench::figures(firstMs);
  const bench::Figures exact = bench::figures(exactMs);
  std::printf(
      "  seek, %zu seeks (goal: shown within 100 ms): first frame shown %.1f ms median, %.1f ms worst"
      " (the key frame's picture in %d); exact frame %.1f ms median, %.1f ms worst\n",
      exactMs.size(), first.median, first.worst, nearShown, exact.median, exact.worst);
  return 0;
}
