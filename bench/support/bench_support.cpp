#include "support/bench_support.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include <QImage>

#include "platform/media/movie_writer.h"

namespace fs = std::filesystem;

namespace korvane::bench {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
  }
}

Figures figures(std::vector<double> values) {
  Figures f;
  if (values.empty()) return f;
  std::sort(values.begin(), values.end());
  f.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  f.median = values[values.size() / 2];
  f.p95 = values[std::min(values.size() - 1, values.size() * 95 / 100)];
  f.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
  f.worst = values.back();
  return f;
}

void paintScreen(media::VideoFrame& frame, int n) {
  frame.allocate(kScreenWidth, kScreenHeight);
  const int windowX = 200 + 4 * n;
  for (int y = 0; y < kScreenHeight; ++y) {
    std::uint8_t* row = frame.row(y);
    for (int x = 0; x < kScreenWidth; ++x) {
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
  frame.allocate(kWebcamWidth, kWebcamHeight);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      std::uint8_t* p = frame.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(x / 5 + n);
      p[1] = static_cast<std::uint8_t>(y / 3);
      p[2] = static_cast<std::uint8_t>(128 + (x ^ y) % 64);
      p[3] = 255;
    }
}

void writeMovie(const fs::path& file, int width, int height, int frames, std::int64_t bitRate,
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
  for (int n = 0; n < frames; ++n) {
    paint(frame, n);
    check(
        writer
            ->appendVideo(media::ImageView::of(frame), {static_cast<std::int64_t>(n) * 600 / kFrameRate, 600})
            .ok(),
        "cannot append a frame");
  }
  check(writer->finish().ok(), "cannot finish " + file.string());
}

void writeRecording(const fs::path& work, int frames) {
  if (fs::exists(work / "screen.mp4") && fs::exists(work / "webcam.mp4")) return;
  std::printf("writing the movies...\n");
  std::fflush(stdout);
  writeMovie(work / "screen.mp4", kScreenWidth, kScreenHeight, frames, 20'000'000, paintScreen);
  writeMovie(work / "webcam.mp4", kWebcamWidth, kWebcamHeight, frames, 4'000'000, paintWebcam);
}

void writeCursor(const fs::path& work) {
  fs::create_directories(work / "recording" / "cursors");
  QImage arrow(32, 32, QImage::Format_ARGB32_Premultiplied);
  arrow.fill(Qt::transparent);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x <= y / 2 + 4 && x < 32; ++x)
      arrow.setPixel(x, y, x == 0 || x == y / 2 + 4 ? 0xFFFFFFFF : 0xFF000000);
  check(arrow.save(QString::fromStdString((work / "recording" / "cursors" / "arrow.png").string())),
        "cannot write the cursor");
}

render::RenderState screenLayers(const fs::path& work, double duration, ZoomTimes zoom) {
  render::RenderState s;
  s.sessionDirectory = work;
  s.duration = duration;
  s.canvas.backgroundPadding = 0.08;
  s.canvas.windowCornerRadius = 16;
  s.canvas.shadowIntensity = 0.47;
  s.canvas.shadowBlur = 20;
  s.webcam.showWebcam = true;
  s.webcam.webcamShape = "square";
  s.webcam.webcamSize = 0.25;
  s.webcam.webcamCornerRadius = 0.5;  // a circle
  s.webcam.webcamBorderEnabled = true;
  s.webcamNaturalSize = {kWebcamWidth, kWebcamHeight};
  s.cursor.showCursor = true;
  s.cursor.clickEffect = "ripple";

  using K = Keyframe<AnimatableTransform>;
  s.screenTransform.setKeyframes({
      K{Uuid::generate(), 0.0, {0.5, 0.5, 1.0}, EasingType::linear},
      K{Uuid::generate(), zoom.in, {0.5, 0.5, 1.0}, EasingType::linear},
      K{Uuid::generate(), zoom.in + 1.0, {0.3, 0.4, 2.0}, EasingType::easeInOut},
      K{Uuid::generate(), zoom.pan, {0.3, 0.4, 2.0}, EasingType::linear},
      K{Uuid::generate(), zoom.pan + 1.0, {0.6, 0.5, 2.0}, EasingType::easeInOut},
      K{Uuid::generate(), zoom.out, {0.6, 0.5, 2.0}, EasingType::linear},
      K{Uuid::generate(), zoom.out + 1.0, {0.5, 0.5, 1.0}, EasingType::easeInOut},
  });

  RecordedInput input;
  input.telemetryStart = 0;
  input.telemetryDuration = duration * 1000;
  input.recordingWidth = kScreenWidth;
  input.recordingHeight = kScreenHeight;
  for (int ms = 0; ms <= duration * 1000; ms += 16) {
    const double a = ms / 1000.0;
    input.mouseMoves.push_back(
        {static_cast<double>(ms), 0, 1280 + 900 * std::sin(a * 0.7), 720 + 500 * std::cos(a)});
  }
  for (int ms = 500; ms < duration * 1000; ms += 1500) {
    MouseClickEvent click;
    click.processTimeMs = ms;
    click.x = 1280 + 900 * std::sin(ms / 1000.0 * 0.7);
    click.y = 720 + 500 * std::cos(ms / 1000.0);
    input.mouseClicks.push_back(click);
  }
  s.recordedInput = std::make_shared<const RecordedInput>(std::move(input));
  return s;
}

WorkFolder::WorkFolder(const std::string& name, const fs::path& given) : path_(given) {
  if (path_.empty()) {
    path_ = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    own_ = true;
  }
  fs::create_directories(path_);
}

WorkFolder::~WorkFolder() {
  if (!own_) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void keepToProcessors(int count) {
  if (count <= 0) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  check(sched_getaffinity(0, sizeof allowed, &allowed) == 0, "cannot read the processor set");
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  check(sched_setaffinity(0, sizeof chosen, &chosen) == 0, "cannot keep to the processors");
}

}  // namespace korvane::bench
