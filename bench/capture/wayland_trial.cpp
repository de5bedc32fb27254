#include "wayland_trial.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "capture/session_writer.h"
#include "platform/wayland/wayland_screen_capture.h"

namespace fs = std::filesystem;
using namespace korvane;

namespace {

double cpuOf(const char* pidVariable) {
  const char* pid = std::getenv(pidVariable);
  if (!pid) return 0;
  std::ifstream in(std::string("/proc/") + pid + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double compositorCpu() {
  return cpuOf("KORVANE_SWAY_PID") + cpuOf("KORVANE_PORTAL_BACKEND_PID");
}

double selfCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long gaps(const fs::path& movie) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                          "csv=p=0", QString::fromStdString(movie.string())});
  probe.waitForFinished(120000);
  std::vector<double> times;
  for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) times.push_back(line.trimmed().toDouble());
  std::sort(times.begin(), times.end());
  long missing = 0;
  for (std::size_t i = 1; i < times.size(); ++i)
    missing += std::max(0L, std::lround((times[i] - times[i - 1]) * 60) - 1);
  return missing;
}

}  // namespace

bool inWaylandSession() {
  return std::getenv("WAYLAND_DISPLAY") && std::getenv("DBUS_SESSION_BUS_ADDRESS");
}

WaylandTrial recordWayland(int frames, const fs::path& folder) {
  WaylandTrial trial;
  int argc = 1;
  char name[] = "bench_capture";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

  QProcess pattern;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "wayland");
  pattern.setProcessEnvironment(environment);
  pattern.start(KORVANE_WAYLAND_PATTERN, {});
  if (!pattern.waitForStarted()) {
    trial.problem = "the pattern did not start";
    return trial;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // shown full screen

  fs::create_directories(folder);
  auto writer = std::make_shared<SessionWriter>(folder);
  WaylandScreenCaptureManager::Options options;
  options.restoreTokens = {};  // nothing kept between runs
  const double before = selfCpu();
  const double compositorBefore = compositorCpu();
  WaylandScreenCaptureManager::Statistics statistics;
  try {
    WaylandScreenCaptureManager stream(SessionWriter::sinks(writer), options);
    const ShareableDisplay screen{1, 1920, 1080, RectD{0, 0, 1920, 1080}};
    stream.startCapture(ContentFilter::displayExcludingWindows(screen, {}), screen, false,
                        CaptureMode::display, std::nullopt);
    for (;;) {
      statistics = stream.statistics();
      if (statistics.framesDelivered + statistics.framesMissed >= frames) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stream.stopCapture();
    statistics = stream.statistics();
  } catch (const std::exception& e) {
    trial.problem = e.what();
    pattern.kill();
    pattern.waitForFinished();
    return trial;
  }
  writer->finalize(frames * 1000.0 / 60, 0, frames * 1000.0 / 60);
  trial.recorderCpu = selfCpu() - before;
  trial.compositorCpu = compositorCpu() - compositorBefore;
  pattern.kill();
  pattern.waitForFinished();

  const fs::path movie = writer->recordingDir() / SessionWriter::videoFilename;
  trial.delivered = static_cast<long>(statistics.framesDelivered);
  trial.repeated = static_cast<long>(statistics.framesRepeated);
  trial.missedTicks = static_cast<long>(statistics.framesMissed);
  trial.written = static_cast<long>(writer->videoFrameCount());
  trial.dropped = trial.delivered - trial.written;
  trial.missing = gaps(movie);
  std::error_code ec;
  trial.megabytes = static_cast<double>(fs::file_size(movie, ec)) / 1e6;
  return trial;
}
