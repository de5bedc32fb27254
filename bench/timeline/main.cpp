// Timeline benchmark. Writes a 10-minute screen recording (320 × 180, a picture a second) with
// microphone and system audio and a 5 s music file, opens it in an editor window 1920 × 1080 on
// the offscreen platform with everything the program shows (timeline, inspector, live preview),
// places 200 regions of every kind along it (zoom, speed, trim, camera position, microphone and
// system gain, music, annotation, code typing), then plays it on the fake players, a tick every
// 1/30 s, each tick followed by the event loop's work (the repaints included).
//
// Prints the main thread's time per tick (median, 99th percentile, worst), its processor time
// (which leaves out waiting for a processor on a busy machine), the part of the time spent in the
// timeline's widgets, the timeline's row layouts and the playhead's moves per tick, and the load
// average. Twice, in the same run: the timeline as it answers a tick now (the playhead moves) and,
// as the reference, the way it answered before (every row laid out and every lane and header
// repainted at each tick, TimelineArea::setRelayoutOnEveryTick; the lanes' painting is today's
// in both).
//
//   bench_timeline [--cores N] [--ticks N] [--detail] [work-folder]
//   (default folder: a temporary one, removed after; --detail adds the timeline's time by widget)

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/editor_parts.h"
#include "editor/editor_state.h"
#include "platform/media/movie_writer.h"
#include "platform/player/fake_media_player.h"
#include "support/bench_support.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/timeline/timeline_view.h"

namespace fs = std::filesystem;
using namespace korvane;
using bench::check;
using bench::Clock;
using bench::msSince;

namespace {

constexpr double kLength = 600.0;
constexpr int kRegions = 200;
constexpr double kTick = 1.0 / 30;

// Times what the event loop delivers to the timeline's widgets.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  QWidget* timeline = nullptr;
  double timelineMs = 0;
  // With --detail: the timeline's time by widget and event.
  bool detail = false;
  std::map<std::string, double> byWidget;

  bool notify(QObject* receiver, QEvent* event) override {
    auto* widget = timeline && receiver->isWidgetType() ? static_cast<QWidget*>(receiver) : nullptr;
    if (!widget || (widget != timeline && !timeline->isAncestorOf(widget)))
      return QApplication::notify(receiver, event);
    QElapsedTimer timer;
    timer.start();
    const bool done = QApplication::notify(receiver, event);
    const double ms = timer.nsecsElapsed() / 1e6;
    timelineMs += ms;
    if (detail)
      byWidget[std::string(widget->metaObject()->className()) + "#" + widget->objectName().toStdString() +
               " " + std::to_string(event->type())] += ms;
    return done;
  }
};

void writeScreen(const fs::path& file) {
  fs::create_directories(file.parent_path());
  media::WriterSettings settings;
  settings.container = media::Container::mp4;
  media::VideoEncoding video;
  video.width = 320;
  video.height = 180;
  video.frameRate = 1;
  video.bitRate = 200'000;
  video.keyframeInterval = 10;
  settings.video = video;
  auto writer = media::MovieWriter::create(file, settings);
  check(writer.ok(), "cannot write " + file.string());
  media::VideoFrame frame;
  for (int n = 0; n < static_cast<int>(kLength); ++n) {
    frame.allocate(320, 180);
    for (int y = 0; y < 180; ++y) {
      std::uint8_t* row = frame.row(y);
      for (int x = 0; x < 320; ++x) {
        std::uint8_t* p = row + x * 4;
        p[0] = static_cast<std::uint8_t>((x + n * 7) % 256);
        p[1] = static_cast<std::uint8_t>((y + n * 3) % 256);
        p[2] = static_cast<std::uint8_t>(n % 256);
        p[3] = 255;
      }
    }
    check(writer->appendVideo(media::ImageView::of(frame), {static_cast<std::int64_t>(n) * 600, 600}).ok(),
          "cannot append a frame");
  }
  check(writer->finish().ok(), "cannot finish " + file.string());
}

void writeSound(const fs::path& file, double seconds) {
  fs::create_directories(file.parent_path());
  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{48000, 1, 64000};
  auto writer = media::MovieWriter::create(file, settings);
  check(writer.ok(), "cannot write " + file.string());
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 48000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<std::int16_t>(6000 * ((i / 60) % 2 ? 1 : -1) * ((i / 48000) % 3 == 0 ? 0.3 : 1.0));
  check(writer->appendAudio(std::span<const std::int16_t>(samples)).ok(), "cannot append sound");
  check(writer->finish().ok(), "cannot finish " + file.string());
}

// 200 regions of every kind, one of each every 3 s.
void placeRegions(EditorState& s, const fs::path& music) {
  std::vector<ZoomRegionModel> zooms;
  std::vector<SpeedRegionModel> speeds;
  std::vector<TrimRegionModel> trims;
  std::vector<CameraPositionModel> cameras;
  std::vector<AudioGainRegionModel> micGains, systemGains;
  std::vector<BGMusicRegionModel> musics;
  std::vector<AnnotationModel> annotations;
  std::vector<CodeTypingRegionModel> codes;
  for (int i = 0; i < kRegions; ++i) {
    const double t = i * (kLength / kRegions);
    zooms.push_back({Uuid::generate(), t, t + 1.5});
    speeds.push_back({Uuid::generate(), t + 0.5, t + 2.0, 1.5});
    trims.push_back({Uuid::generate(), t + 2.6, t + 2.8});
    CameraPositionModel camera;
    camera.startTime = t;
    camera.endTime = t + 2.0;
    cameras.push_back(camera);
    micGains.push_back({Uuid::generate(), t, t + 1.0, 0.5});
    systemGains.push_back({Uuid::generate(), t + 1.0, t + 2.0, 1.5});
    BGMusicRegionModel region;
    region.startTime = t;
    region.endTime = t + 2.0;
    region.fileURL = music;
    region.fileName = "music";
    region.fileDuration = 5.0;
    region.fadeInDuration = 0.3;
    musics.push_back(region);
    AnnotationModel text(EditorAnnotationType::text, t, t + 2.0, LayerParent::canvas, 0.1, 0.1, 0.3, 0.1);
    text.text = "Note " + std::to_string(i);
    annotations.push_back(text);
    CodeTypingRegionModel code;
    code.startTime = t + 0.5;
    code.endTime = t + 2.5;
    code.sourceCode = "int main() {\n  return " + std::to_string(i) + ";\n}\n";
    codes.push_back(code);
  }
  s.edit([&] {
    s.setZoomRegions(zooms);
    s.setSpeedRegions(speeds);
    s.setTrimRegions(trims);
    s.setCameraPositions(cameras);
    s.setMicGainRegions(micGains);
    s.setSystemGainRegions(systemGains);
    s.setMusicRegions(musics);
    s.setAnnotations(annotations);
    s.setCodeTypingRegions(codes);
  });
}

void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The processor time the calling thread has used, in ms: on a busy machine it leaves out the
// time the thread waited for a processor.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Run {
  bench::Figures tick;
  bench::Figures cpu;
  bench::Figures timeline;
  double layoutsPerTick = 0;
  double movesPerTick = 0;
};

Run play(TimedApplication& app, EditorState& s, FakeMediaPlayerFactory& players,
         ui::timeline::TimelineArea& area, int ticks) {
  s.seek(30.0);
  s.togglePlayPause();
  spin(200);
  for (int i = 0; i < 30; ++i) {  // warm up
    players.advanceAll(kTick, kTick);
    QCoreApplication::processEvents();
  }
  const int layouts = area.layoutCount();
  int moves = 0;
  int lastX = area.playheadX();
  std::vector<double> tickMs, cpuMs, timelineMs;
  for (int i = 0; i < ticks; ++i) {
    app.timelineMs = 0;
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    players.advanceAll(kTick, kTick);
    QCoreApplication::processEvents();
    tickMs.push_back(msSince(start));
    cpuMs.push_back(threadCpuMs() - cpuStart);
    timelineMs.push_back(app.timelineMs);
    if (area.playheadX() != lastX) ++moves;
    lastX = area.playheadX();
  }
  s.togglePlayPause();
  Run run;
  run.tick = bench::figures(tickMs);
  run.cpu = bench::figures(cpuMs);
  run.timeline = bench::figures(timelineMs);
  run.layoutsPerTick = double(area.layoutCount() - layouts) / ticks;
  run.movesPerTick = double(moves) / ticks;
  return run;
}

void print(const char* name, const Run& r) {
  std::printf("%-28s %7.3f %7.3f %7.3f   %7.3f %7.3f   %7.3f %7.3f   %6.2f %6.2f\n", name, r.tick.median,
              r.tick.p99, r.tick.worst, r.cpu.median, r.cpu.p99, r.timeline.median, r.timeline.p99,
              r.layoutsPerTick, r.movesPerTick);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int cores = 2;
  int ticks = 300;
  bool detail = false;
  fs::path work;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cores") == 0 && i + 1 < argc) {
      cores = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--detail") == 0) {
      detail = true;
    } else if (std::strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
      ticks = std::atoi(argv[++i]);
    } else {
      work = argv[i];
    }
  }
  if (cores > 0) bench::keepToProcessors(cores);
  const bool temporary = work.empty();
  if (temporary) work = fs::temp_directory_path() / ("bench_timeline-" + std::to_string(::getpid()));
  const fs::path package = work / "Bench.korvane";
  const fs::path recording = package / "recording";
  if (!fs::exists(recording / "channel-2-display-0.mp4")) {
    std::printf("writing the recording...\n");
    std::fflush(stdout);
    writeScreen(recording / "channel-2-display-0.mp4");
    writeSound(recording / "channel-3-microphone-0.m4a", kLength);
    writeSound(recording / "channel-1-system-audio-0.m4a", kLength);
    writeSound(package / "music.m4a", 5.0);
  }

  TimedApplication app(argc, argv);
  FakeMediaPlayerFactory players;
  {
    ui::EditorWindowController::Options options;
    options.workingFolder = work / "InProgress";
    options.parts = app::standardEditorParts();
    options.services = EditorServices::standard();
    options.services.makePlayer = players.factory();
    options.services.writeThumbnail = nullptr;
    ui::EditorWindowController editor(package, options);
    EditorState& s = editor.editorState();
    QElapsedTimer opening;
    opening.start();
    while (!s.isOpen() && opening.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    check(s.isOpen(), "the project did not open");
    editor.showWindow();
    editor.window()->resize(1920, 1080);
    placeRegions(s, package / "music.m4a");
    spin(3000);  // waveforms, pictures and the first frames
    auto* timeline = editor.window()->findChild<ui::timeline::TimelineView*>();
    check(timeline != nullptr, "no timeline");
    app.timeline = timeline;
    ui::timeline::TimelineArea& area = *timeline->area();

    std::printf(
        "editor window %d × %d, %.0f s, %d regions of each of 9 kinds, %d ticks of 1/30 s, %d cores\n",
        editor.window()->width(), editor.window()->height(), s.clock().duration(), kRegions, ticks, cores);
    std::printf("%-28s %23s   %15s   %15s   %13s\n", "", "main thread ms per tick", "its cpu ms",
                "in the timeline", "per tick");
    std::printf("%-28s %7s %7s %7s   %7s %7s   %7s %7s   %6s %6s\n", "", "median", "p99", "worst", "median",
                "p99", "median", "p99", "layout", "moves");
    area.setRelayoutOnEveryTick(true);
    const Run before = play(app, s, players, area, ticks);
    area.setRelayoutOnEveryTick(false);
    app.detail = detail;
    const Run after = play(app, s, players, area, ticks);
    app.detail = false;
    print("before: all laid out", before);
    print("now: the playhead moves", after);
    std::printf("load average: %s\n", loadAverage().c_str());
    if (detail) {
      std::vector<std::pair<double, std::string>> parts;
      for (const auto& [name, ms] : app.byWidget) parts.emplace_back(ms / ticks, name);
      std::sort(parts.rbegin(), parts.rend());
      std::printf("now, the timeline's ms per tick by widget and event type:\n");
      for (std::size_t i = 0; i < parts.size() && i < 15; ++i)
        std::printf("  %8.3f  %s\n", parts[i].first, parts[i].second.c_str());
    }
    app.timeline = nullptr;
    s.setHasUnsavedChanges(false);
    editor.closeWindow();
  }
  if (temporary) fs::remove_all(work);
  return 0;
}
