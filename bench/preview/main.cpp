// Live preview benchmark. Writes a 10 s, 30 fps, 2560 × 1440 screen
// recording (H.264 at 20 Mbit/s, x264 "veryfast", a key frame every 2 s, as
// the recorder writes it) and a 1280 × 720 webcam movie, then plays the
// recording through the preview's render thread into a 1280 × 720 view with
// every layer on: wallpaper, padding, rounded corners, shadow, zoom and pan
// with motion blur, circular bordered webcam, cursor, ripple clicks, text,
// rectangle, blur and spotlight annotations and a code-typing window. Each
// frame is asked for at its time and waited for, as a playing clock would
// (frames that cannot keep up would be dropped; here none is skipped).
// Prints ms per preview frame (median, 99th percentile, worst), then the
// time from a seek (paused) to the exact frame shown.
//
// The process keeps to two processors unless told otherwise.
//
//   bench_preview [--cores N] [work-folder]   (default: a temporary folder, removed after)

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "platform/media/frame_grabber.h"
#include "platform/media/movie_writer.h"
#include "preview/preview_renderer.h"
#include "render/render_state.h"

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSourceWidth = 2560;
constexpr int kSourceHeight = 1440;
constexpr int kFrameRate = 30;
constexpr int kFrames = 300;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench_preview: %s\n", what.c_str());
    std::exit(1);
  }
}

// Something like a desktop with a window that moves and a line of "text"
// that grows, so that every frame differs from the one before.
void paintScreen(media::VideoFrame& frame, int n) {
  frame.allocate(kSourceWidth, kSourceHeight);
  const int windowX = 200 + 4 * n;
  for (int y = 0; y < kSourceHeight; ++y) {
    std::uint8_t* row = frame.row(y);
    for (int x = 0; x < kSourceWidth; ++x) {
      std::uint8_t* p = row + x * 4;
      const bool window = x >= windowX && x < windowX + 1400 && y >= 200 && y < 1100;
      const bool text = window && (y % 24) < 14 && ((x * 7 + y) / 9) % 5 != 0 &&
                        (y - 200) / 24 * 300 + (x - windowX) < n * 120;
      const std::uint8_t v = text ? static_cast<std::uint8_t>(40 + (x * 13 + y * 7) % 60) : window ? 236 : 52;
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(v * 0.95);
      p[2] = static_cast<std::uint8_t>(window ? v : v * 0.8);
      p[3] = 255;
    }
  }
}

void paintWebcam(media::VideoFrame& frame, int n) {
  frame.allocate(1280, 720);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x / 5 + n);
      p[1] = static_cast<std::uint8_t>(y / 3);
      p[2] = static_cast<std::uint8_t>(128 + (x ^ y) % 64);
      p[3] = 255;
    }
}

void writeMovie(const fs::path& file, int width, int height, std::int64_t bitRate,
                void (*paint)(media::VideoFrame&, int)) {
  media::WriterSettings settings;
  settings.container = media::Container::mp4;
  media::VideoEncoding video;
  video.width = width;
  video.height = height;
  video.frameRate = kFrameRate;
  video.bitRate = bitRate;
  video.keyframeInterval = 2 * kFrameRate;
  settings.video = video;
  auto writer = media::MovieWriter::create(file, settings);
  check(writer.ok(), "cannot write " + file.string());
  media::VideoFrame frame;
  for (int n = 0; n < kFrames; ++n) {
    paint(frame, n);
    check(
        writer
            ->appendVideo(media::ImageView::of(frame), {static_cast<std::int64_t>(n) * 600 / kFrameRate, 600})
            .ok(),
        "cannot append a frame");
  }
  check(writer->finish().ok(), "cannot finish " + file.string());
}

render::RenderState benchState(const fs::path& work) {
  render::RenderState s;
  s.sessionDirectory = work;
  s.duration = kFrames / static_cast<double>(kFrameRate);
  s.media.video = work / "screen.mp4";
  s.media.webcam = work / "webcam.mp4";
  s.canvas.aspectRatio = AspectRatioOption::sixteenByNine;
  s.canvas.backgroundType = "wallpaper";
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

  // Zoom in over 2–3 s, hold, pan 5–6 s, zoom out over 8–9 s.
  using K = Keyframe<AnimatableTransform>;
  s.screenTransform.setKeyframes({
      K{Uuid::generate(), 0.0, {0.5, 0.5, 1.0}, EasingType::linear},
      K{Uuid::generate(), 2.0, {0.5, 0.5, 1.0}, EasingType::linear},
      K{Uuid::generate(), 3.0, {0.3, 0.4, 2.0}, EasingType::easeInOut},
      K{Uuid::generate(), 5.0, {0.3, 0.4, 2.0}, EasingType::linear},
      K{Uuid::generate(), 6.0, {0.6, 0.5, 2.0}, EasingType::easeInOut},
      K{Uuid::generate(), 8.0, {0.6, 0.5, 2.0}, EasingType::linear},
      K{Uuid::generate(), 9.0, {0.5, 0.5, 1.0}, EasingType::easeInOut},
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

struct Figures {
  double median = 0, p99 = 0, worst = 0;
};
Figures figures(std::vector<double> values) {
  Figures f;
  if (values.empty()) return f;
  std::sort(values.begin(), values.end());
  f.median = values[values.size() / 2];
  f.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
  f.worst = values.back();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int cores = 2;
  fs::path work;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cores") == 0 && i + 1 < argc)
      cores = std::atoi(argv[++i]);
    else
      work = argv[i];
  }
  const bool ownFolder = work.empty();
  if (ownFolder) work = fs::temp_directory_path() / ("bench-preview-" + std::to_string(::getpid()));
  fs::create_directories(work / "recording" / "cursors");

  if (cores > 0) {
    // Keep to the first `cores` processors this process may use.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    check(sched_getaffinity(0, sizeof allowed, &allowed) == 0, "cannot read the processor set");
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &chosen);
        ++taken;
      }
    check(sched_setaffinity(0, sizeof chosen, &chosen) == 0, "cannot keep to the processors");
  }

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // text is drawn

  {
    QImage arrow(32, 32, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x <= y / 2 + 4 && x < 32; ++x)
        arrow.setPixel(x, y, x == 0 || x == y / 2 + 4 ? 0xFFFFFFFF : 0xFF000000);
    check(arrow.save(QString::fromStdString((work / "recording" / "cursors" / "arrow.png").string())),
          "cannot write the cursor");
  }
  std::printf("writing the movies...\n");
  std::fflush(stdout);
  writeMovie(work / "screen.mp4", kSourceWidth, kSourceHeight, 20'000'000, paintScreen);
  writeMovie(work / "webcam.mp4", 1280, 720, 4'000'000, paintWebcam);

  // Decoding alone, for comparison: the screen picture of each frame in turn.
  std::vector<double> decodeMs;
  {
    media::FrameGrabber::Options upright;
    upright.applyRotation = true;
    auto grabber = media::FrameGrabber::open(work / "screen.mp4", upright);
    check(grabber.ok(), "cannot open the recording");
    for (int n = 0; n < kFrames; ++n) {
      const auto start = Clock::now();
      check(grabber->frameAt(n / double(kFrameRate)).ok(), "cannot decode a frame");
      decodeMs.push_back(msSince(start));
    }
  }

  const auto state = std::make_shared<const render::RenderState>(benchState(work));
  const SizeD view{1280, 720};
  preview::PreviewRenderer renderer;

  // Play: each frame asked for at its time and waited for.
  std::vector<double> frameMs;
  renderer.waitForFrame(renderer.update(state, view, 0.0, false));  // opens the decoders
  for (int n = 0; n < kFrames; ++n) {
    const auto start = Clock::now();
    const auto frame = renderer.waitForFrame(renderer.update(state, view, n / double(kFrameRate), true));
    frameMs.push_back(msSince(start));
    check(frame && !frame->image.isNull(),
          "a frame was not drawn: " + (frame ? frame->error : std::string()));
  }
  const preview::PreviewRenderer::Statistics played = renderer.statistics();

  // Seek while paused: from the end of playback to times all over the
  // recording, each shown as its exact frame.
  const double seeks[] = {4.53, 1.2, 8.77, 0.1, 6.02, 2.98, 9.9, 3.33, 7.41, 0.7};
  std::vector<double> seekMs;
  for (const double t : seeks) {
    const auto start = Clock::now();
    const auto frame = renderer.waitForFrame(renderer.update(state, view, t, false));
    seekMs.push_back(msSince(start));
    const double expected = std::floor(t * kFrameRate + 1e-9) / kFrameRate;
    check(frame->screenFrameTime && std::fabs(*frame->screenFrameTime - expected) < 1e-6,
          "a seek did not show the exact frame");
  }

  const Figures f = figures(frameMs);
  const Figures s = figures(seekMs);
  std::printf(
      "preview of a %d x %d, %d fps recording into a %.0f x %.0f view, every layer on, %d processor(s)\n",
      kSourceWidth, kSourceHeight, kFrameRate, view.width, view.height, cores);
  std::printf(
      "  playing %d frames: %.2f ms per frame median, %.2f ms 99th percentile, %.2f ms worst"
      " (goal: 99th percentile under 16 ms)\n",
      kFrames, f.median, f.p99, f.worst);
  const Figures d = figures(decodeMs);
  std::printf("  of which decoding the screen alone: %.2f ms per frame median, %.2f ms 99th percentile\n",
              d.median, d.p99);
  std::printf("  decoder repositionings while playing: screen %d, webcam %d\n", played.screenSeeks,
              played.webcamSeeks);
  std::printf(
      "  seek to the exact frame shown, %zu seeks: %.1f ms median, %.1f ms worst (goal: under 100 ms)\n",
      seekMs.size(), s.median, s.worst);

  if (ownFolder) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return 0;
}
