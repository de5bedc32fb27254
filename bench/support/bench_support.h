#pragma once

// What the benchmarks share: timing and its figures, the generated screen
// recording (something like a desktop: a window that moves and a line of
// "text" that grows, so that every frame differs from the one before) with
// its webcam movie, the cursor picture, and the layers of a project with
// everything on. Also the work folder and keeping to a few processors.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/video_frame.h"
#include "render/render_state.h"

namespace korvane::bench {

using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 2560;
constexpr int kScreenHeight = 1440;
constexpr int kWebcamWidth = 1280;
constexpr int kWebcamHeight = 720;
constexpr int kFrameRate = 30;

double msSince(Clock::time_point start);

// Ends the program with `what` when not `ok`.
void check(bool ok, const std::string& what);

struct Figures {
  double mean = 0, median = 0, p95 = 0, p99 = 0, worst = 0;
};
Figures figures(std::vector<double> values);

// Runs `work(n)` for n = 0 … count − 1 and gives the ms each took.
template <class Work>
std::vector<double> timeEach(int count, Work&& work) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    const auto start = Clock::now();
    work(n);
    ms.push_back(msSince(start));
  }
  return ms;
}

// Frame `n` of the generated screen recording, kScreenWidth × kScreenHeight.
void paintScreen(media::VideoFrame& frame, int n);
// Frame `n` of the generated webcam movie, kWebcamWidth × kWebcamHeight.
void paintWebcam(media::VideoFrame& frame, int n);

// Writes `frames` frames painted by `paint` at kFrameRate as H.264 in MP4
// with a key frame every 2 s, as the recorder writes them.
void writeMovie(const std::filesystem::path& file, int width, int height, int frames, std::int64_t bitRate,
                void (*paint)(media::VideoFrame&, int));

// Writes the screen recording (20 Mbit/s) and the webcam movie (4 Mbit/s)
// as work/screen.mp4 and work/webcam.mp4, unless both are there already.
void writeRecording(const std::filesystem::path& work, int frames);

// The arrow picture of the recorded cursor, in work/recording/cursors.
void writeCursor(const std::filesystem::path& work);

// When the zoom moves, each move taking a second: in, then a pan, then out.
struct ZoomTimes {
  double in = 0, pan = 0, out = 0;
};

// A project of `duration` seconds over a recording of the generated size
// (no media, no background chosen): padding 0.08, rounded corners, a
// shadow, a circular bordered webcam, the cursor moving around with a ripple
// click every 1.5 s, and the zoom in to 2× and out again at `zoom`.
render::RenderState screenLayers(const std::filesystem::path& work, double duration, ZoomTimes zoom);

// A folder for the benchmark's files: `given`, or a temporary one removed
// at the end.
class WorkFolder {
 public:
  WorkFolder(const std::string& name, const std::filesystem::path& given);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool own_ = false;
};

// Keeps the process to the first `count` processors it may use.
void keepToProcessors(int count);

}  // namespace korvane::bench
