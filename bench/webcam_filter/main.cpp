// Webcam filter benchmark: frames per second of each filter on a generated
// 1280×720, 30 fps webcam movie, kept to two processors, beside the copy
// without a filter (decoding and encoding alone) in the same run; and the
// memory the process holds while a run goes on, which must stay flat, how
// busy the two processors were (other work on the machine shows as idle) and
// the processor time a frame took (which other work changes least).
//
//   bench_webcam_filter [work-folder] [seconds] [filter...]
//   (default: a temporary folder, 10 s of webcam, every filter; "" stands for the default folder)

#include <QImage>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "filters/webcam_filter_runner.h"
#include "platform/media/media_log.h"
#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace korvane;
using namespace korvane::bench;

namespace {

constexpr int kProcessors = 2;

// The resident memory of the process in MiB.
double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0.0;
}

// Processor time of the whole process so far, in seconds.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double fps = 0;
  double busy = 0;         // share of the processors' time used
  double msPerFrame = 0;   // processor time
  double memoryEarly = 0;  // after a fifth of the frames
  double memoryPeak = 0;
};

Run measure(filters::WebcamFilterRunner& runner, const fs::path& source, const fs::path& output,
            CameraFilter filter, const std::optional<std::string>& image, int frames) {
  Run run;
  const auto start = Clock::now();
  const double cpuStart = processorSeconds();
  const std::optional<std::string> error = runner.process(source, output, filter, image,
                                                          [&](double fraction) {
                                                            const double memory = residentMiB();
                                                            if (fraction <= 0.2) run.memoryEarly = memory;
                                                            run.memoryPeak = std::max(run.memoryPeak, memory);
                                                          },
                                                          {});
  const double ms = msSince(start);
  const double used = processorSeconds() - cpuStart;
  run.busy = used / (ms / 1000.0 * kProcessors);
  run.msPerFrame = used * 1000.0 / frames;
  check(!error, "the " + std::string(rawValue(filter)) + " run failed: " + error.value_or(""));
  run.fps = frames / (ms / 1000.0);
  fs::remove(output);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  keepToProcessors(kProcessors);
  media::setLogLevel(media::LogLevel::warning);
  const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
  const int frames = seconds * kFrameRate;
  WorkFolder work("webcam_filter", argc > 1 ? fs::path(argv[1]) : fs::path());
  const fs::path source = work.path() / "webcam.mp4";
  writeMovie(source, kWebcamWidth, kWebcamHeight, frames, 4'000'000, paintWebcam);
  QImage picture(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x / 8, y / 5, 128));
  const fs::path image = work.path() / "backdrop.png";
  check(picture.save(QString::fromStdString(image.string())), "cannot write the background picture");

  std::printf("webcam filters, %d×%d at %d fps, %d frames, %d processors\n", kWebcamWidth, kWebcamHeight,
              kFrameRate, frames, kProcessors);
  filters::WebcamFilterRunner runner;
  const Run reference = measure(runner, source, work.path() / "copy.mp4", CameraFilter::none, {}, frames);
  std::printf(
      "  %-18s %6.1f fps  (decode + encode, no filter: the reference)  busy %.0f%%  %.1f ms a frame"
      "  memory %.0f → %.0f MiB\n",
      "none", reference.fps, reference.busy * 100, reference.msPerFrame, reference.memoryEarly,
      reference.memoryPeak);
  struct Case {
    CameraFilter filter;
    std::optional<std::string> image;
    const char* output;
  };
  const Case cases[] = {
      {CameraFilter::blackAndWhite, std::nullopt, "mono.mp4"},
      {CameraFilter::blurBackground, std::nullopt, "blur.mp4"},
      {CameraFilter::imageBackground, image.string(), "image.mp4"},
      {CameraFilter::removeBackground, std::nullopt, "cut.mov"},
  };
  const auto chosen = [&](CameraFilter filter) {
    if (argc <= 3) return true;
    for (int i = 3; i < argc; ++i)
      if (rawValue(filter) == argv[i]) return true;
    return false;
  };
  for (const Case& c : cases) {
    if (!chosen(c.filter)) continue;
    const Run run = measure(runner, source, work.path() / c.output, c.filter, c.image, frames);
    std::printf(
        "  %-18s %6.1f fps  (%.2f× the reference, %.2f× real time)  busy %.0f%%  %.1f ms a frame (%.2f× the "
        "reference's)  memory %.0f → %.0f MiB\n",
        std::string(rawValue(c.filter)).c_str(), run.fps, run.fps / reference.fps, run.fps / kFrameRate,
        run.busy * 100, run.msPerFrame, run.msPerFrame / reference.msPerFrame, run.memoryEarly,
        run.memoryPeak);
  }
  return 0;
}
