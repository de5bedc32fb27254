// Export benchmark. Exports a generated desktop-like recording (gradient
// background, padding, rounded corners, shadow, webcam, cursor with clicks,
// two zoom regions, three annotations, microphone and music) at 1080p30 and,
// in the same run, times the ffmpeg tool encoding the same source with the
// same x264 settings and no effects. Prints the export's speed as a multiple
// of real time, its ratio to the encode alone, and the peak memory (also as
// it stood after 30 s, 5 min and 30 min of the output, to show it flat).
//
// Then the same recording as a 1280×720 GIF at 15 fps (the screen filling
// the frame, so that the frames are the source's frames scaled), beside the
// ffmpeg tool's two-pass GIF of the same frames (palettegen, then
// paletteuse with its default dithering): seconds, file size and the PSNR
// of each GIF against the scaled source frames.
//
//   bench_export [--seconds N] [--cores N] [--runs N] [--preset P] [--workers N] [--encoder-threads N]
//                [--gif-only | --no-gif] [--gif-dither bayer|diffusion|none] [folder]
//
// --cores pins this process and the ffmpeg tool to the first N processors (or
// start it under taskset for other processors; the goals follow the number).
// Inputs are kept in the work folder (default ./bench-export-data) for reuse.

#include <QGuiApplication>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export_audio_source.h"
#include "export/export_engine.h"
#include "export/gif_exporter.h"
#include "export/render_step_renderer.h"
#include "platform/media/media_log.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int seconds = 60;
  int cores = 0;  // all
  std::string preset = exporting::kExportPreset;
  int workers = 0;
  int encoderThreads = 0;  // 0: the export's own choice
  fs::path folder = "bench-export-data";
  bool gifOnly = false;
  bool noGif = false;
  int runs = 3;  // alternating runs of the export and the encode alone
  exporting::GifDither gifDither = exporting::GifExporter::Parts{}.dither;
};

// Runs a command, its output thrown away; its peak resident memory in MB, or -1 when it failed.
// GNU time measures it: a process started from this one would count this one's memory too.
double runMeasured(const std::string& command) {
  char name[] = "/tmp/bench-export-peak-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return -1;
  ::close(fd);
  const bool ok = std::system(("/usr/bin/time -f %M -o " + std::string(name) + " " + command +
                               " >/dev/null 2>&1 </dev/null")
                                  .c_str()) == 0;
  double kilobytes = 0;
  if (FILE* file = std::fopen(name, "r")) {
    if (std::fscanf(file, "%lf", &kilobytes) != 1) kilobytes = 0;
    std::fclose(file);
  }
  std::remove(name);
  return ok ? kilobytes / 1024.0 : -1;
}

bool run(const std::string& command) {
  return runMeasured(command) >= 0;
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench_export: %s\n", what.c_str());
    std::exit(1);
  }
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The recording and its webcam, microphone and music, made once per length.
struct Inputs {
  fs::path screen, webcam, microphone, music;
};

Inputs makeInputs(const Options& o) {
  Inputs in;
  const std::string s = std::to_string(o.seconds);
  fs::create_directories(o.folder);
  in.screen = o.folder / ("screen-" + s + ".mp4");
  in.webcam = o.folder / ("webcam-" + s + ".mp4");
  in.microphone = o.folder / ("microphone-" + s + ".wav");
  in.music = o.folder / ("music-" + s + ".m4a");
  // A light desktop with a grid of "windows" and one busy area (a playing
  // video), like a screen recording.
  if (!fs::exists(in.screen))
    check(run("ffmpeg -y -f lavfi -i color=c=0xe8e8ec:s=1920x1080:r=30:d=" + s +
              " -f lavfi -i testsrc2=s=720x405:r=30:d=" + s +
              " -filter_complex "
              "\"[0]drawgrid=w=240:h=135:t=2:c=0x9090a0,drawbox=x=80:y=80:w=700:h=900:c=white:t=fill,"
              "drawbox=x=120:y=140:w=600:h=12:c=0x303040:t=fill,drawbox=x=120:y=180:w=520:h=12:c=0x303040:t="
              "fill"
              "[bg];[bg][1]overlay=x=1000:y=300\" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g "
              "60 " +
              quoted(in.screen)),
          "cannot make the screen recording (is ffmpeg installed?)");
  if (!fs::exists(in.webcam))
    check(run("ffmpeg -y -f lavfi -i testsrc=s=640x360:r=30:d=" + s +
              " -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p " + quoted(in.webcam)),
          "cannot make the webcam movie");
  if (!fs::exists(in.microphone))
    check(run("ffmpeg -y -f lavfi -i sine=f=220:r=48000:d=" + s + " -ac 1 " + quoted(in.microphone)),
          "cannot make the microphone file");
  if (!fs::exists(in.music))
    check(run("ffmpeg -y -f lavfi -i sine=f=440:r=44100:d=" + s + " -ac 2 -c:a aac -b:a 128k " +
              quoted(in.music)),
          "cannot make the music file");
  return in;
}

std::shared_ptr<render::RenderState> makeProject(const Inputs& in, const Options& o) {
  auto state = std::make_shared<render::RenderState>();
  state->duration = o.seconds;
  state->media.video = in.screen;
  state->media.webcam = in.webcam;
  state->media.microphone = in.microphone;
  state->media.backgroundMusic = in.music;
  state->sessionDirectory = o.folder;

  state->canvas.backgroundType = "gradient";
  state->canvas.backgroundPadding = 0.08;
  state->canvas.windowCornerRadius = 16;
  state->canvas.shadowIntensity = 0.5;
  state->canvas.shadowBlur = 20;
  state->webcam.showWebcam = true;
  state->webcam.webcamShape = "circle";

  ZoomRegionModel first;
  first.startTime = 0.2 * o.seconds;
  first.endTime = first.startTime + 6;
  first.zoomScale = 2.0;
  first.focusX = 0.3;
  first.focusY = 0.3;
  ZoomRegionModel second;
  second.startTime = 0.6 * o.seconds;
  second.endTime = second.startTime + 7;
  second.zoomScale = 1.8;
  second.focusX = 0.7;
  second.focusY = 0.6;
  state->regions.zoomRegions = {first, second};
  // The zoom animation as the editor makes it: eased in and out over 0.5 s.
  const AnimatableTransform rest = AnimatableTransform::rest();
  state->screenTransform.setKeyframe(0, rest, EasingType::easeInOut);
  for (const ZoomRegionModel& z : state->regions.zoomRegions) {
    const AnimatableTransform zoomed{z.focusX, z.focusY, z.zoomScale};
    state->screenTransform.setKeyframe(z.startTime, rest, EasingType::easeInOut);
    state->screenTransform.setKeyframe(z.startTime + 0.5, zoomed, EasingType::easeInOut);
    state->screenTransform.setKeyframe(z.endTime - 0.5, zoomed, EasingType::easeInOut);
    state->screenTransform.setKeyframe(z.endTime, rest, EasingType::easeInOut);
  }

  const double third = o.seconds / 3.0;
  AnnotationModel text(EditorAnnotationType::text, 1, third, LayerParent::canvas, 0.1, 0.05, 0.4, 0.1);
  text.text = "Export benchmark";
  AnnotationModel arrow(EditorAnnotationType::arrow, third, 2 * third, LayerParent::canvas, 0.5, 0.5, 0, 0);
  AnnotationModel box(EditorAnnotationType::rectangle, 2 * third, o.seconds, LayerParent::video, 0.2, 0.2,
                      0.3, 0.2);
  state->regions.annotations = {text, arrow, box};

  // The pointer circles the screen, clicking every 3 seconds.
  auto input = std::make_shared<RecordedInput>();
  input->telemetryStart = 1000;
  input->telemetryDuration = o.seconds * 1000.0;
  for (int i = 0; i <= o.seconds * 20; ++i) {
    MouseMoveEvent move;
    move.processTimeMs = 1000 + i * 50.0;
    move.x = 960 + 600 * std::cos(i * 0.01);
    move.y = 540 + 300 * std::sin(i * 0.013);
    input->mouseMoves.push_back(move);
    if (i % 60 == 30) {
      MouseClickEvent click;
      click.processTimeMs = move.processTimeMs;
      click.x = move.x;
      click.y = move.y;
      click.button = "left";
      click.cursorId = "arrow";
      input->mouseClicks.push_back(click);
    }
  }
  state->recordedInput = input;
  return state;
}

// The average PSNR (dB) and SSIM of `gif` against the source frames at 15 fps, scaled to 1280×720.
struct Quality {
  double psnr = 0, ssim = 0;
};
Quality gifQuality(const fs::path& gif, const fs::path& source) {
  const std::string command = "ffmpeg -hide_banner -i " + quoted(gif) + " -i " + quoted(source) +
                              " -lavfi \"[0:v]format=rgb24,setpts=PTS-STARTPTS,split[a1][a2];[1:v]fps=15,"
                              "scale=1280:720,format=rgb24,setpts=PTS-STARTPTS,split[b1][b2];[a1][b1]psnr;"
                              "[a2][b2]ssim\" -f null - 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  Quality quality;
  if (const std::size_t at = out.rfind("average:"); at != std::string::npos)
    quality.psnr = std::atof(out.c_str() + at + 8);
  if (const std::size_t at = out.rfind("All:"); at != std::string::npos)
    quality.ssim = std::atof(out.c_str() + at + 4);
  return quality;
}

double megabytes(const fs::path& file) {
  std::error_code ec;
  return static_cast<double>(fs::file_size(file, ec)) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine's load average over 1, 5 and 15 minutes.
std::string loadAverage() {
  std::string text;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    char buffer[128] = {};
    if (std::fgets(buffer, sizeof buffer, file)) text = buffer;
    std::fclose(file);
  }
  std::size_t cut = 0;
  for (int fields = 0; cut < text.size() && fields < 3; ++cut)
    if (text[cut] == ' ') ++fields;
  return text.substr(0, cut > 0 ? cut - 1 : 0);
}

// The peak resident memory of this process (VmHWM) since the last resetPeak().
double peakMegabytes() {
  double kilobytes = 0;
  if (FILE* file = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file))
      if (std::strncmp(line, "VmHWM:", 6) == 0) kilobytes = std::atof(line + 6);
    std::fclose(file);
  }
  return kilobytes / 1024.0;
}

// Processor seconds (user and system) of this process, or of its finished children.
double processorSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void resetPeak() {
  if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
}

void benchGif(const Inputs& in, const Options& o) {
  auto state = std::make_shared<render::RenderState>();
  state->duration = o.seconds;
  state->media.video = in.screen;
  state->sessionDirectory = o.folder;
  state->canvas.backgroundType = "color";
  state->canvas.backgroundPadding = 0.0;
  state->webcam.showWebcam = false;

  exporting::GifSettings settings;
  settings.outputURL = o.folder / "export.gif";
  settings.width = 1280;
  settings.height = 720;
  settings.frameRate = 15;
  exporting::GifExporter::Parts parts;
  parts.dither = o.gifDither;
  auto exporter = exporting::GifExporter::create(state, parts);
  resetPeak();
  const auto start = Clock::now();
  const exporting::ExportOutcome outcome = exporter->exportGif(settings);
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  const double ourPeak = peakMegabytes();
  check(outcome.completed(),
        "GIF export failed: " + (outcome.error ? outcome.error->description() : "cancelled"));

  // The ffmpeg tool's two passes over the same frames.
  const fs::path palette = o.folder / "reference-palette.png";
  const fs::path reference = o.folder / "reference.gif";
  const std::string frames = "fps=15,scale=1280:720";
  const auto refStart = Clock::now();
  const double palettePeak =
      runMeasured("ffmpeg -y -i " + quoted(in.screen) + " -vf " + frames + ",palettegen " + quoted(palette));
  check(palettePeak >= 0, "the ffmpeg tool's palette pass failed");
  const double gifPeak =
      runMeasured("ffmpeg -y -i " + quoted(in.screen) + " -i " + quoted(palette) + " -lavfi \"" + frames +
                  "[x];[x][1:v]paletteuse\" -loop 0 " + quoted(reference));
  check(gifPeak >= 0, "the ffmpeg tool's GIF pass failed");
  const double theirs = std::chrono::duration<double>(Clock::now() - refStart).count();

  const char* dither = o.gifDither == exporting::GifDither::bayer       ? "ordered"
                       : o.gifDither == exporting::GifDither::diffusion ? "error diffusion"
                                                                        : "no";
  const Quality ourQuality = gifQuality(settings.outputURL, in.screen);
  const Quality theirQuality = gifQuality(reference, in.screen);
  std::printf("GIF %d s of 1280x720 at 15 fps (%s dithering), load average %s\n", o.seconds, dither,
              loadAverage().c_str());
  std::printf(
      "  export:        %7.2f s  %7.2f MB  PSNR %5.2f dB  SSIM %.4f  peak memory %.0f MB (goal < 200)\n",
      ours, megabytes(settings.outputURL), ourQuality.psnr, ourQuality.ssim, ourPeak);
  std::printf(
      "  ffmpeg 2-pass: %7.2f s  %7.2f MB  PSNR %5.2f dB  SSIM %.4f  peak memory %.0f MB (palettegen, "
      "paletteuse)\n",
      theirs, megabytes(reference), theirQuality.psnr, theirQuality.ssim, std::max(palettePeak, gifPeak));
  std::printf(
      "  speed ratio:   %7.2f (goal >= 1), size ratio %.2f (goal <= 1), PSNR and SSIM goal >= ffmpeg's\n",
      theirs / ours, megabytes(settings.outputURL) / std::max(megabytes(reference), 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
  // Text is drawn with Qt's fonts, which need an application object.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  media::setLogLevel(media::LogLevel::error);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&] {
      check(i + 1 < argc, "missing value for " + arg);
      return std::string(argv[++i]);
    };
    if (arg == "--seconds") {
      o.seconds = std::stoi(value());
    } else if (arg == "--cores") {
      o.cores = std::stoi(value());
    } else if (arg == "--preset") {
      o.preset = value();
    } else if (arg == "--encoder-threads") {
      o.encoderThreads = std::stoi(value());
    } else if (arg == "--workers") {
      o.workers = std::stoi(value());
    } else if (arg == "--runs") {
      o.runs = std::max(1, std::stoi(value()));
    } else if (arg == "--no-gif") {
      o.noGif = true;
    } else if (arg == "--gif-only") {
      o.gifOnly = true;
    } else if (arg == "--gif-dither") {
      const std::string d = value();
      o.gifDither = d == "diffusion" ? exporting::GifDither::diffusion
                    : d == "none"    ? exporting::GifDither::none
                                     : exporting::GifDither::bayer;
    } else {
      o.folder = arg;
    }
  }
  if (o.cores > 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < o.cores; ++c) CPU_SET(c, &set);
    check(sched_setaffinity(0, sizeof set, &set) == 0, "cannot pin to " + std::to_string(o.cores) + " cores");
  }
  const Inputs in = makeInputs(o);
  if (o.gifOnly) {
    benchGif(in, o);
    return 0;
  }
  auto state = makeProject(in, o);

  exporting::ExportSettings settings;
  settings.outputURL = o.folder / "export.mp4";
  settings.width = 1920;
  settings.height = 1080;
  settings.frameRate = 30;
  settings.bitrate = 20'000'000;

  exporting::ExportEngine::Parts parts;
  parts.renderer = exporting::renderStepRenderer();
  parts.audio = exporting::exportAudioMix();
  parts.workers = o.workers;
  const std::string preset = o.preset;
  const int encoderThreads = o.encoderThreads > 0 ? o.encoderThreads : exporting::exportEncoderThreads();
  parts.writer = [preset, encoderThreads](const fs::path& file, const media::WriterSettings& writerSettings) {
    media::WriterSettings changed = writerSettings;
    changed.video->preset = preset;
    changed.video->threads = encoderThreads;
    return exporting::movieWriterFactory()(file, changed);
  };
  // The encode alone: the same source and x264 settings, no effects, no sound.
  const fs::path reference = o.folder / "encode-alone.mp4";
  const std::string referenceCommand =
      "ffmpeg -y -i " + quoted(in.screen) + " -an -c:v libx264 -preset " + preset + " -threads " +
      std::to_string(encoderThreads) +
      " -b:v 20M -g 30 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 " +
      quoted(reference);

  // The two alternate, so that a change in the machine's load falls on both.
  const std::string loadBefore = loadAverage();
  std::vector<double> exportTimes, referenceTimes, ratios, exportCpu, referenceCpu;
  double peak = 0;  // the highest of the runs
  // The peak so far when the export has made 30 s, 5 min and 30 min of the
  // output (those within its length), the highest of the runs: flat memory
  // shows as the same figure at each.
  const std::vector<double> marks = [&] {
    std::vector<double> within;
    for (const double mark : {30.0, 300.0, 1800.0})
      if (mark <= o.seconds) within.push_back(mark);
    return within;
  }();
  std::vector<double> peakAt(marks.size(), 0.0);
  std::size_t nextMark = 0;
  parts.observer = [&](const exporting::ExportRunState& run) {
    while (nextMark < marks.size() && run.progress * o.seconds >= marks[nextMark] - 1e-6) {
      peakAt[nextMark] = std::max(peakAt[nextMark], peakMegabytes());
      ++nextMark;
    }
  };
  double referencePeak = 0;
  for (int i = 0; i < o.runs; ++i) {
    const auto refStart = Clock::now();
    const double childCpu = processorSeconds(RUSAGE_CHILDREN);
    const double referenceRunPeak = runMeasured(referenceCommand);
    referenceCpu.push_back(processorSeconds(RUSAGE_CHILDREN) - childCpu);
    check(referenceRunPeak >= 0, "the ffmpeg tool failed");
    referencePeak = std::max(referencePeak, referenceRunPeak);
    referenceTimes.push_back(std::chrono::duration<double>(Clock::now() - refStart).count());

    nextMark = 0;
    auto engine = exporting::ExportEngine::create(state, parts);
    resetPeak();
    const auto start = Clock::now();
    const double ownCpu = processorSeconds(RUSAGE_SELF);
    const exporting::ExportOutcome outcome = engine->exportMovie(settings);
    exportTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    exportCpu.push_back(processorSeconds(RUSAGE_SELF) - ownCpu);
    check(outcome.completed(),
          "export failed: " + (outcome.error ? outcome.error->description() : "cancelled"));
    ratios.push_back(referenceTimes.back() / exportTimes.back());
    peak = std::max(peak, peakMegabytes());
  }
  // The processors this process may use (--cores, or the affinity it was started with).
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  const double exportSeconds = median(exportTimes);
  const double referenceSeconds = median(referenceTimes);

  std::printf(
      "export %d s of 1080p30 (preset %s, %d compose threads, %d encoder threads, %d processors), "
      "median of %d alternating runs\n",
      o.seconds, preset.c_str(), o.workers > 0 ? o.workers : exporting::defaultExportWorkers(),
      encoderThreads, processors, o.runs);
  std::printf("  load average:  %s before, %s after\n", loadBefore.c_str(), loadAverage().c_str());
  std::printf("  export:        %7.2f s  %5.2fx real time, %6.1f processor seconds\n", exportSeconds,
              o.seconds / exportSeconds, median(exportCpu));
  std::printf(
      "  encode alone:  %7.2f s  %5.2fx real time, %6.1f processor seconds (ffmpeg, same source and x264 "
      "settings)\n",
      referenceSeconds, o.seconds / referenceSeconds, median(referenceCpu));
  std::string each;
  for (double r : ratios) each += (each.empty() ? "" : " ") + std::to_string(r).substr(0, 4);
  const double goal = processors > 0 && processors <= 2 ? 0.8 : 0.85;
  std::printf("  ratio:         %7.2f of the encode-alone speed (runs: %s; goal >= %.2f on %d processors)\n",
              median(ratios), each.c_str(), goal, processors);
  std::printf("  processor:     %7.2f times the encode alone's processor seconds (goal <= 1.4)\n",
              median(exportCpu) / std::max(median(referenceCpu), 1e-9));
  std::printf("  peak memory:   %7.0f MB (goal < 500; the encode alone %.0f MB)\n", peak, referencePeak);
  if (!marks.empty()) {
    std::string at;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      char text[64];
      std::snprintf(text, sizeof text, "%s%.0f MB after %s", i > 0 ? ", " : "", peakAt[i],
                    marks[i] < 60    ? "30 s"
                    : marks[i] < 600 ? "5 min"
                                     : "30 min");
      at += text;
    }
    std::printf("  peak so far:   %s of output (goal: flat)\n", at.c_str());
  }
  if (!o.noGif) benchGif(in, o);
  return 0;
}
