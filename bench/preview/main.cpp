// Live preview benchmark. Plays 10 s of a 2560 × 1440, 30 fps screen
// recording with a 1280 × 720 webcam movie through the preview's render
// thread into a 1280 × 720 view with every layer on: wallpaper, padding,
// rounded corners, shadow, zoom and pan with motion blur, circular bordered
// webcam, cursor, ripple clicks, text, rectangle, blur and spotlight
// annotations and a code-typing window.
//
// Two pairs of movies of the same pictures: the recorder's (the screen
// written by the session writer itself, the webcam with the webcam
// recorder's settings), and movies as other programs write them (H.264 at
// the same rates, a key frame every 2 s, B-frames), as an imported
// recording may be.
//
// For each: ms per preview frame (median, 99th percentile, worst) from the
// request to the finished frame, with the frames asked for as the player's
// clock asks them (one every 1/30 s; three runs of the recorder's, each with
// what the rest of the machine left it: the time its threads waited for a
// processor, and the frames the clock itself asked for late) and, for
// the recorder's, as soon as the one before is finished. Then the time from a seek (paused) to the first
// frame shown and to the exact frame, beside the screen's decoder alone, in
// three patterns of 30 seeks: far (spread over the recording, each at
// least a key frame's span from the one before, asked back to back), a
// scrub (each within 0.9 s of the one before, forward and back) asked back
// to back, and the same scrub with 0.3 s between seeks; then ffmpeg's
// accurate seek to the far times (the command line,
// `-ss T -i FILE -frames:v 1`, whose start-up without a seek is printed
// too). Besides, for the recorder's screen: decoding it
// alone, at full size and at the size the view needs, and a key frame's
// picture.
//
// The process keeps to two processors unless told otherwise (the movies are
// written before, on all of them, as a recorder would). A work folder that
// already holds the movies is used as it is.
//
//   bench_preview [--cores N] [--seeks-only | --plays-only] [work-folder]
//     (default: a temporary folder, removed after)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/session_writer.h"
#include "platform/media/fragmented_file.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/movie_writer.h"
#include "preview/preview_renderer.h"
#include "preview/screen_decoder.h"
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

// A pair of movies of the same pictures.
struct Movies {
  const char* what;
  fs::path screen;
  fs::path webcam;
};

// The screen recording as the recorder writes it: painted pictures handed
// to the session writer's display sink every 1/30 s of their time stamps
// (waiting for each to be written, so that none is dropped), finished as a
// recording is. The webcam movie with the webcam recorder's settings.
Movies writeRecorded(const fs::path& work) {
  const fs::path folder = work / "recorded";
  Movies movies{"the recorder's movies", folder / "recording" / SessionWriter::videoFilename,
                work / "recorded-webcam.mov"};
  if (fs::exists(folder / "recording" / "metadata.json") && fs::exists(movies.webcam)) return movies;
  std::printf("writing the recorder's movies...\n");
  std::fflush(stdout);
  fs::remove_all(folder);
  {
    auto writer = std::make_shared<SessionWriter>(folder);
    const std::int64_t start = uptimeNanoseconds();
    media::VideoFrame frame;
    for (int n = 0; n < kFrames; ++n) {
      bench::paintScreen(frame, n);
      writer->display().writeVideoSample(media::ImageView::of(frame),
                                         start + static_cast<std::int64_t>(n) * 1'000'000'000 / kFrameRate);
      writer->waitUntilWritten();
    }
    const double startMs = static_cast<double>(start) / 1e6;
    writer->finalize(kFrames * 1000.0 / kFrameRate, startMs, startMs + kFrames * 1000.0 / kFrameRate);
    check(writer->videoFrameCount() == kFrames, "the recorder dropped pictures");
  }
  // As src/platform/camera/webcam.cpp writes it.
  media::WriterSettings settings;
  settings.container = media::Container::mov;
  media::VideoEncoding video;
  video.width = bench::kWebcamWidth;
  video.height = bench::kWebcamHeight;
  video.frameRate = 30;
  video.timescale = 90000;
  video.lowLatency = true;
  video.threads = 2;
  settings.video = video;
  settings.fragmented = true;
  settings.fragmentSeconds = 1.0;
  const fs::path partial = work / "recorded-webcam.partial.mov";
  auto writer = media::MovieWriter::create(partial, settings);
  check(writer.ok(), "cannot write the webcam movie");
  media::VideoFrame frame;
  for (int n = 0; n < kFrames; ++n) {
    bench::paintWebcam(frame, n);
    check(writer->appendVideo(media::ImageView::of(frame), {static_cast<std::int64_t>(n) * 3000, 90000}).ok(),
          "cannot append a webcam frame");
  }
  check(writer->finish().ok(), "cannot finish the webcam movie");
  check(media::finishFragmentedFile(partial).ok(), "cannot finish the webcam movie");
  fs::rename(partial, movies.webcam);
  return movies;
}

render::RenderState benchState(const fs::path& work, const Movies& movies) {
  // Zoom in over 2–3 s, hold, pan 5–6 s, zoom out over 8–9 s.
  render::RenderState s = bench::screenLayers(work, kFrames / double(kFrameRate), {2.0, 5.0, 8.0});
  s.media.video = movies.screen;
  s.media.webcam = movies.webcam;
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

// The time each thread of the process has waited for a processor while it
// could run (the scheduler's run-queue wait), in ms, by thread id.
std::map<int, double> processorWaits() {
  std::map<int, double> waits;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream file(entry.path() / "schedstat");
    unsigned long long ran = 0, waited = 0;
    if (file >> ran >> waited) waits[std::stoi(entry.path().filename().string())] = waited / 1e6;
  }
  return waits;
}

// What a machine busy with other work did to a run: the time the process's
// threads waited for a processor while they could run, and the frames that
// the player's clock (this thread) asked for late, having waited itself.
struct Starved {
  double waitMsPerFrame = 0.0;
  int lateRequests = 0;  // more than 2 ms after their time
  double latestMs = 0.0;
};

// Times each frame of 10 s played in `renderer`, asked for at its time
// (paced: not before the player's clock reaches it), from the request to the
// finished frame.
std::vector<double> play(preview::PreviewRenderer& renderer,
                         const std::shared_ptr<const render::RenderState>& state, SizeD view, bool paced,
                         Starved* starved = nullptr) {
  renderer.waitForFrame(renderer.update(state, view, 0.0, false));  // opens the decoders
  const std::map<int, double> waitsBefore = processorWaits();
  std::vector<double> ms;
  const auto begin = Clock::now();
  for (int n = 0; n < kFrames; ++n) {
    const auto due = begin + std::chrono::microseconds(n * 1'000'000LL / kFrameRate);
    if (paced) std::this_thread::sleep_until(due);
    const auto start = Clock::now();
    const auto frame = renderer.waitForFrame(renderer.update(state, view, n / double(kFrameRate), true));
    ms.push_back(msSince(start));
    check(frame && !frame->image.isNull(),
          "a frame was not drawn: " + (frame ? frame->error : std::string()));
    if (starved && paced) {
      const double late = std::chrono::duration<double, std::milli>(start - due).count();
      if (late > 2.0) ++starved->lateRequests;
      starved->latestMs = std::max(starved->latestMs, late);
    }
  }
  if (starved) {
    double waited = 0.0;
    for (const auto& [thread, ms] : processorWaits()) {
      const auto before = waitsBefore.find(thread);
      waited += ms - (before == waitsBefore.end() ? 0.0 : before->second);
    }
    starved->waitMsPerFrame = waited / kFrames;
  }
  return ms;
}

void printFrames(const std::string& what, const std::vector<double>& ms, std::optional<double> cpuMs = {},
                 const Starved* starved = nullptr) {
  const bench::Figures f = bench::figures(ms);
  const auto late = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 1000.0 / kFrameRate; });
  std::printf(
      "    %s: %.2f ms per frame median, %.2f ms 99th percentile, %.2f ms worst, %ld of %d over 1/30 s",
      what.c_str(), f.median, f.p99, f.worst, static_cast<long>(late), kFrames);
  if (cpuMs) std::printf("; %.1f ms of processor time a frame", *cpuMs);
  if (starved)
    std::printf(
        "; the threads waited %.1f ms a frame for a processor, %d frames asked for over 2 ms late (at most"
        " %.1f ms)",
        starved->waitMsPerFrame, starved->lateRequests, starved->latestMs);
  std::printf("\n");
}

// 30 times spread evenly over the recording and over the places between its
// key frames, in an order that jumps both ways: each 3.8 or 6.1 s from the
// one before, at least a key frame's span away.
std::vector<double> farSeekTimes() {
  std::vector<double> times;
  for (int k = 0; k < 30; ++k) times.push_back(std::fmod(0.1 + k * 0.6180339887, 1.0) * 9.9);
  return times;
}

// A scrub as the editor's playhead goes: 30 times, each within 0.9 s of the
// one before, forward and back, starting at 4.3 s.
std::vector<double> scrubTimes() {
  std::vector<double> times;
  double t = 4.3;
  for (int k = 0; k < 30; ++k) {
    times.push_back(t);
    t += std::fmod(0.5 + k * 0.6180339887, 1.0) * 1.8 - 0.9;
    if (t < 0.05) t = 0.1 - t;
    if (t > 9.85) t = 19.7 - t;
  }
  return times;
}

// The kind of seeks and how far apart in time they are asked for.
struct SeekPattern {
  const char* what;
  std::vector<double> times;
  int pauseMs = 0;  // between the exact frame of one and the next
};

// Resident memory of the process in MB.
double residentMegabytes() {
  std::ifstream file("/proc/self/statm");
  long pages = 0, resident = 0;
  file >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The frame shown at `t`.
double exactFrameTime(double t) {
  return std::floor(t * kFrameRate + 1e-9) / kFrameRate;
}

struct Seeks {
  std::vector<double> firstMs, exactMs;
  int nearShown = 0;   // seeks whose first frame came before the exact one
  double cpuMs = 0.0;  // processor time of the process per seek, all threads
};

// Processor time used by the process so far, all threads, in ms.
double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Seeks while paused, from the end of playback, through the render thread.
Seeks seekPreview(const std::shared_ptr<const render::RenderState>& state, SizeD view,
                  const SeekPattern& pattern) {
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
  Seeks seeks;
  const double cpuBefore = processCpuMs();
  for (const double t : pattern.times) {
    if (pattern.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pattern.pauseMs));
    firstShownMs = -1;
    seekStart = Clock::now();
    seekRequest = renderer.update(state, view, t, false);
    const auto frame = renderer.waitForFrame(seekRequest);
    seeks.exactMs.push_back(msSince(seekStart));
    seeks.firstMs.push_back(firstShownMs >= 0 ? firstShownMs.load() : seeks.exactMs.back());
    if (seeks.firstMs.back() < seeks.exactMs.back() - 0.5) ++seeks.nearShown;
    check(frame->screenFrameTime && std::fabs(*frame->screenFrameTime - exactFrameTime(t)) < 1e-6,
          "a seek did not show the exact frame");
  }
  seeks.cpuMs = (processCpuMs() - cpuBefore) / static_cast<double>(seeks.exactMs.size());
  return seeks;
}

// The same seeks by the screen's decoder alone, at the size the view needs;
// `parkedMb` gets the resident memory that the decoders standing at key
// frames take.
std::vector<double> seekDecoder(const fs::path& movie, int maxWidth, int maxHeight,
                                const SeekPattern& pattern, double* parkedMb = nullptr, bool parking = true) {
  preview::ScreenDecoder decoder;
  decoder.setKeepsDecodersAtKeyFrames(parking);
  decoder.follow(movie);
  decoder.setSizeLimit(maxWidth, maxHeight);
  check(decoder.pictureAt(9.9, true).has_value(), "cannot decode the screen");
  decoder.waitForKeyPictures();
  decoder.waitUntilIdle();
  if (parkedMb) {
    // Two jumps near each other (a scrub) leave decoders standing at key frames.
    check(decoder.pictureAt(pattern.times[0], false).has_value(), "cannot decode the screen");
    const double before = residentMegabytes();
    check(decoder.pictureAt(pattern.times[0] - 0.3, false).has_value(), "cannot decode the screen");
    decoder.waitForParked();
    *parkedMb = residentMegabytes() - before;
  }
  std::vector<double> ms;
  for (const double t : pattern.times) {
    if (pattern.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pattern.pauseMs));
    const auto start = Clock::now();
    const auto picture = decoder.pictureAt(t, false, [](const preview::ScreenPicture&) {});
    ms.push_back(msSince(start));
    check(picture && std::fabs(picture->start - exactFrameTime(t)) < 1e-6, "the decoder missed a frame");
  }
  return ms;
}

// ffmpeg's accurate seek from the command line, in its own process (which
// keeps to this one's processors): the first frame at `t` of `movie`
// decoded; without a time, the first frame of the movie, which is its
// start-up.
double ffmpegMs(const fs::path& movie, std::optional<double> t) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
  if (t) {
    char time[32];
    std::snprintf(time, sizeof time, "%.4f", *t);
    args.insert(args.end(), {"-ss", time});
  }
  args.insert(args.end(), {"-i", movie.string(), "-frames:v", "1", "-f", "null", "-"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  check(posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) == 0, "cannot run ffmpeg");
  int status = 0;
  check(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "ffmpeg failed");
  return msSince(start);
}

struct Played {
  std::vector<std::vector<double>> pacedMs;  // each run's
  std::vector<double> pacedCpuMs;            // each run's processor time a frame, all threads
  std::vector<Starved> pacedStarved;         // each run's
  std::vector<double> backToBackMs;
  preview::PreviewRenderer::Statistics statistics;
};

Played playMovies(const std::shared_ptr<const render::RenderState>& state, SizeD view, int pacedRuns,
                  bool backToBack) {
  Played played;
  for (int run = 0; run < pacedRuns; ++run) {
    const double cpuBefore = processCpuMs();
    preview::PreviewRenderer renderer;
    Starved starved;
    played.pacedMs.push_back(play(renderer, state, view, true, &starved));
    played.pacedStarved.push_back(starved);
    played.pacedCpuMs.push_back((processCpuMs() - cpuBefore) / kFrames);
    played.statistics = renderer.statistics();
  }
  if (backToBack) {
    preview::PreviewRenderer renderer;
    played.backToBackMs = play(renderer, state, view, false);
  }
  return played;
}

double megabytes(const fs::path& file) {
  return static_cast<double>(fs::file_size(file)) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int cores = 2;
  bool plays = true;
  bool seeks = true;
  fs::path given;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cores") == 0 && i + 1 < argc)
      cores = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--seeks-only") == 0)
      plays = false;
    else if (std::strcmp(argv[i], "--plays-only") == 0)
      seeks = false;
    else
      given = argv[i];
  }
  const bench::WorkFolder folder("bench-preview", given);
  const fs::path& work = folder.path();

  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // text is drawn

  bench::writeCursor(work);
  const Movies recorded = writeRecorded(work);
  bench::writeRecording(work, kFrames);
  const Movies other{"movies with a key frame every 2 s and B-frames", work / "screen.mp4",
                     work / "webcam.mp4"};
  bench::keepToProcessors(cores);

  const SizeD view{1280, 720};
  const int halfWidth = bench::kScreenWidth / 2;
  const int halfHeight = bench::kScreenHeight / 2;
  std::printf(
      "preview of a %d x %d, %d fps recording into a %.0f x %.0f view, every layer on, %d processor(s)\n",
      bench::kScreenWidth, bench::kScreenHeight, kFrameRate, view.width, view.height, cores);
  std::fflush(stdout);

  for (const Movies& movies : {recorded, other}) {
    const bool primary = movies.screen == recorded.screen;
    media::FrameGrabber::Options sliced;
    sliced.slicedDecoding = true;
    auto keys = media::FrameGrabber::open(movies.screen, sliced);
    check(keys.ok(), "cannot open the recording");
    std::printf("  %s: screen %.1f MB with %zu key frames (decoded %s), webcam %.1f MB\n", movies.what,
                megabytes(movies.screen), keys->keyFrameTimes().size(),
                keys->decodesSlices() ? "a frame's slices together" : "a frame a thread",
                megabytes(movies.webcam));
    const auto state = std::make_shared<const render::RenderState>(benchState(work, movies));
    if (plays) {
      const Played played = playMovies(state, view, primary ? 3 : 1, primary);
      std::printf("    playing %d frames (goal: 99th percentile under 16 ms in every run)\n", kFrames);
      for (std::size_t run = 0; run < played.pacedMs.size(); ++run)
        printFrames("as the player's clock asks, run " + std::to_string(run + 1), played.pacedMs[run],
                    played.pacedCpuMs[run], &played.pacedStarved[run]);
      if (primary) printFrames("back to back", played.backToBackMs);
      std::printf("    decoder repositionings while playing: screen %d, webcam %d\n",
                  played.statistics.screenSeeks, played.statistics.webcamSeeks);
    }
    if (!seeks) continue;
    const SeekPattern patterns[] = {
        {"far (each 3.8 or 6.1 s from the one before), back to back", farSeekTimes(), 0},
        {"scrub (each within 0.9 s of the one before, forward and back), back to back", scrubTimes(), 0},
        {"scrub, 0.3 s between seeks (a look at each picture)", scrubTimes(), 300},
    };
    for (const SeekPattern& pattern : patterns) {
      const bool far = &pattern == &patterns[0];
      const Seeks jumps = seekPreview(state, view, pattern);
      const bench::Figures first = bench::figures(jumps.firstMs);
      const bench::Figures exact = bench::figures(jumps.exactMs);
      double parkedMb = 0.0;
      const bench::Figures alone = bench::figures(
          seekDecoder(movies.screen, halfWidth, halfHeight, pattern, far ? nullptr : &parkedMb));
      std::printf(
          "    seek, %s, %zu seeks (goal: the exact frame within %d ms, median): first frame shown %.1f ms"
          " median, %.1f ms worst (the key frame's picture in %d); exact frame %.1f ms median, %.1f ms worst;"
          " %.1f ms of processor time a seek\n",
          pattern.what, jumps.exactMs.size(), primary ? 100 : 150, first.median, first.worst, jumps.nearShown,
          exact.median, exact.worst, jumps.cpuMs);
      std::printf(
          "      reference, the exact frame by the screen's decoder alone: %.1f ms median, %.1f ms worst",
          alone.median, alone.worst);
      if (!far) {
        const bench::Figures unparked =
            bench::figures(seekDecoder(movies.screen, halfWidth, halfHeight, pattern, nullptr, false));
        std::printf(
            " (its decoders standing at key frames: %.0f MB resident); without decoders standing at key "
            "frames"
            " %.1f ms median, %.1f ms worst",
            parkedMb, unparked.median, unparked.worst);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    // What a jump that no decoder standing at its key frame serves decodes
    // first: the key frame's picture, at the size the view needs, with the
    // decoder's threads and on one.
    const auto keyPictureMs = [&](int decodingThreads) {
      media::FrameGrabber::Options options;
      options.applyRotation = true;
      options.maxWidth = halfWidth;
      options.maxHeight = halfHeight;
      options.decodingThreads = decodingThreads;
      auto grabber = media::FrameGrabber::open(movies.screen, options);
      check(grabber.ok(), "cannot open the recording");
      const std::vector<double> keys = grabber->keyFrameTimes();
      check(!keys.empty(), "the recording has no key frame index");
      return bench::figures(bench::timeEach(static_cast<int>(keys.size()) * 3, [&](int n) {
        check(grabber->keyFramePicture(keys[static_cast<std::size_t>(n) % keys.size()]).ok(),
              "cannot decode a key frame");
      }));
    };
    const bench::Figures keyThreaded = keyPictureMs(-1);
    const bench::Figures keySingle = keyPictureMs(1);
    std::printf(
        "    a key frame's picture alone, the first thing a jump with no decoder standing at its key frame"
        " decodes: %.1f ms median, %.1f ms worst (on one decoding thread %.1f ms median, %.1f ms worst)\n",
        keyThreaded.median, keyThreaded.worst, keySingle.median, keySingle.worst);
    std::vector<double> ffmpegSeeks;
    for (const double t : farSeekTimes()) ffmpegSeeks.push_back(ffmpegMs(movies.screen, t));
    const bench::Figures ffmpeg = bench::figures(ffmpegSeeks);
    std::vector<double> ffmpegStarts;
    for (int n = 0; n < 5; ++n) ffmpegStarts.push_back(ffmpegMs(movies.screen, std::nullopt));
    const bench::Figures ffmpegStart = bench::figures(ffmpegStarts);
    std::printf(
        "    reference, ffmpeg's accurate seek to the far times: %.1f ms median, %.1f ms worst (its start-up"
        " alone %.1f ms median)\n",
        ffmpeg.median, ffmpeg.worst, ffmpegStart.median);
    std::fflush(stdout);
  }

  if (plays) {
    // Decoding alone, for comparison: the recorder's screen picture of each
    // frame in turn, at full size and at the size the view needs (half).
    const auto decodeAll = [&](int maxWidth, int maxHeight) {
      media::FrameGrabber::Options options;
      options.applyRotation = true;
      options.maxWidth = maxWidth;
      options.maxHeight = maxHeight;
      auto grabber = media::FrameGrabber::open(recorded.screen, options);
      check(grabber.ok(), "cannot open the recording");
      return bench::timeEach(kFrames, [&](int n) {
        check(grabber->pictureAt(n / double(kFrameRate)).ok(), "cannot decode a frame");
      });
    };
    const bench::Figures decodeFull = bench::figures(decodeAll(0, 0));
    const bench::Figures decodeHalf = bench::figures(decodeAll(halfWidth, halfHeight));
    // The key frames' pictures that the preview keeps, at the size the view
    // needs, each decoded five times.
    media::FrameGrabber::Options options;
    options.applyRotation = true;
    options.maxWidth = halfWidth;
    options.maxHeight = halfHeight;
    auto grabber = media::FrameGrabber::open(recorded.screen, options);
    check(grabber.ok(), "cannot open the recording");
    const std::vector<double> keys = grabber->keyFrameTimes();
    check(!keys.empty(), "the recording has no key frame index");
    const bench::Figures keyPictures =
        bench::figures(bench::timeEach(static_cast<int>(keys.size()) * 5, [&](int n) {
          check(grabber->keyFramePicture(keys[static_cast<std::size_t>(n) % keys.size()]).ok(),
                "cannot decode a key frame");
        }));
    std::printf(
        "  reference, decoding the recorder's screen alone: full size %.2f ms per frame median, %.2f ms 99th"
        " percentile; at the size the view needs (%d x %d) %.2f ms median, %.2f ms 99th percentile;"
        " a key frame's picture %.1f ms median, %.1f ms worst\n",
        decodeFull.median, decodeFull.p99, halfWidth, halfHeight, decodeHalf.median, decodeHalf.p99,
        keyPictures.median, keyPictures.worst);
  }
  return 0;
}
