// Screen recording benchmark: records a 1920x1080 Xvfb screen showing a moving test pattern
// for 10 s at 60 frames a second, once with our X11 screen stream and session writer and once
// with `ffmpeg -f x11grab` and the same encoder settings, beside stress-ng running a busy task
// on every processor, and prints for each the CPU time of the recorder (in all, per picture
// written and per second of the recording's wall time, which a busy machine stretches), the CPU
// time of the X server, the frames written, the frames dropped (pictures the recorder lost:
// ours, the ticks its reader missed and the pictures its encoder's queue refused, as the
// recording's metadata.json tells them; x11grab tells none, so its lost pictures are the ticks
// its movie has no picture for), the frames missing (ticks of the 60 fps timeline without a
// picture in the movie) and the SSIM of every 10th recorded picture against the frame that was
// on the screen (the pattern carries its frame number as a bar code and is drawn again here).
// It also times reading alone (our MIT-SHM grabber against x11grab into the null muxer). The
// last lines judge every figure against its goal, and say whether all were met.
//
// Where pictures were lost is printed for ours: ticks the reader missed (it was late, or waited
// for the encoder), pictures the encoder's queue refused, how deep the queue grew and how long
// the reader waited for room, and the count of lost pictures the recording's metadata.json tells.
//
//   bench_capture [seconds] [--no-stress] [--load N]   (default 10; N busy tasks per processor
//                                                         this process may run on, default 1)
// Run in a Wayland session it records the same through the desktop portal and PipeWire beside it:
//   KORVANE_WAYLAND_OUTPUT=1920x1080@60Hz scripts/with-test-services --wayland bench_capture
//   bench_capture alignment [recordings] [drift seconds]   (see alignment_trial.cpp)

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "alignment_trial.h"
#include "capture/session_metadata.h"
#include "capture/session_writer.h"
#include "model/recording_metadata.h"
#include "platform/media/video_reader.h"
#include "platform/x11/screen_capture.h"
#include "platform/x11/shm_grabber.h"
#include "platform/x11/x11_connection.h"
#include "wayland_trial.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_capture: %s\n", what.c_str());
  std::exit(1);
}

pid_t spawn(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    fail("cannot start " + args[0]);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// CPU seconds of a running process, from /proc.
double processCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double selfCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for a child; its CPU seconds.
double waitCpu(pid_t pid) {
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The moving pattern's frame `frame`: a dark background, 24 coloured boxes and, along the
// bottom, the frame number as a bar code of kBits blocks (white for a 1). Drawn by the pattern
// process on the screen and again here, to compare what was recorded with what was shown.
constexpr int kBits = 16;
constexpr int kBitWidth = kWidth / kBits;
constexpr int kBitHeight = 24;

struct Box {
  int x, y, width, height;
  std::uint32_t colour;  // 0xRRGGBB
};
std::vector<Box> patternBoxes(int frame) {
  std::vector<Box> boxes{{0, 0, kWidth, kHeight, 0x202020}};
  for (int i = 0; i < 24; ++i) {
    const std::uint32_t colour =
        (0x3050A0u * static_cast<std::uint32_t>(i + 1) + static_cast<std::uint32_t>(frame) * 0x010203u) &
        0xFFFFFF;
    boxes.push_back({(frame * (4 + i) + i * 97) % (kWidth - 160),
                     (i * 43 + frame * (i % 5 + 1)) % (kHeight - 120), 160, 120, colour});
  }
  for (int bit = 0; bit < kBits; ++bit)
    boxes.push_back({bit * kBitWidth, kHeight - kBitHeight, kBitWidth, kBitHeight,
                     (frame >> bit) & 1 ? 0xFFFFFFu : 0x000000u});
  return boxes;
}

// Luma (BT.709, full range) of the pattern's frame.
void paintPatternLuma(std::vector<float>& luma, int frame) {
  luma.assign(static_cast<std::size_t>(kWidth) * kHeight, 0.0f);
  for (const Box& box : patternBoxes(frame)) {
    const float value = 0.2126f * static_cast<float>((box.colour >> 16) & 0xFF) +
                        0.7152f * static_cast<float>((box.colour >> 8) & 0xFF) +
                        0.0722f * static_cast<float>(box.colour & 0xFF);
    for (int y = box.y; y < std::min(kHeight, box.y + box.height); ++y)
      std::fill_n(luma.begin() + static_cast<std::ptrdiff_t>(y) * kWidth + box.x,
                  std::min(box.width, kWidth - box.x), value);
  }
}

// A process of its own that draws the pattern at 60 frames a second until killed: each frame
// drawn into a pixmap and copied to the window in one request, so a picture read meanwhile
// never shows half a frame.
pid_t startPattern(const std::string& display) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {0x202020, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  const xcb_pixmap_t canvas = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, canvas, window, kWidth, kHeight);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, canvas, 0, nullptr);
  for (int frame = 0;; ++frame) {
    const auto tick = Clock::now();
    for (const Box& box : patternBoxes(frame)) {
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &box.colour);
      const xcb_rectangle_t rect{static_cast<std::int16_t>(box.x), static_cast<std::int16_t>(box.y),
                                 static_cast<std::uint16_t>(box.width),
                                 static_cast<std::uint16_t>(box.height)};
      xcb_poly_fill_rectangle(c, canvas, gc, 1, &rect);
    }
    xcb_copy_area(c, canvas, window, gc, 0, 0, 0, 0, kWidth, kHeight);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::this_thread::sleep_until(tick + std::chrono::microseconds(1'000'000 / kFps));
  }
}

// The mean SSIM of luma over 8×8 windows, 4 pixels apart.
double ssim(const std::vector<float>& a, const std::vector<float>& b) {
  constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double sum = 0;
  long windows = 0;
  for (int y = 0; y + 8 <= kHeight; y += 4)
    for (int x = 0; x + 8 <= kWidth; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          const double va = a[static_cast<std::size_t>(y + j) * kWidth + x + i];
          const double vb = b[static_cast<std::size_t>(y + j) * kWidth + x + i];
          sa += va;
          sb += vb;
          saa += va * va;
          sbb += vb * vb;
          sab += va * vb;
        }
      const double ma = sa / 64, mb = sb / 64;
      const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
      sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  return sum / static_cast<double>(windows);
}

// The mean SSIM of every `step`-th picture of a recording against the pattern's frame it shows
// (read from its bar code); -1 when no picture could be read.
double recordingSsim(const fs::path& movie, int step) {
  auto reader = media::VideoReader::open(movie);
  if (!reader) return -1;
  media::VideoFrame frame;
  std::vector<float> recorded(static_cast<std::size_t>(kWidth) * kHeight), shown;
  double sum = 0;
  int count = 0;
  for (int n = 0;; ++n) {
    media::Result<bool> read = reader->read(frame);
    if (!read || !*read) break;
    if (n % step != 0 || frame.width != kWidth || frame.height != kHeight) continue;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t* p = frame.row(y) + 4 * x;
        recorded[static_cast<std::size_t>(y) * kWidth + x] = 0.2126f * p[2] + 0.7152f * p[1] + 0.0722f * p[0];
      }
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit)
      if (recorded[static_cast<std::size_t>(kHeight - kBitHeight / 2) * kWidth + bit * kBitWidth +
                   kBitWidth / 2] > 128)
        number |= 1 << bit;
    paintPatternLuma(shown, number);
    sum += ssim(recorded, shown);
    ++count;
  }
  return count > 0 ? sum / count : -1;
}

struct Result {
  double recorderCpu = 0;
  double wallSeconds = 0;  // from the recorder's start to its movie being finished
  double serverCpu = 0;
  long written = 0;
  long dropped = 0;        // pictures the recorder lost
  long queueDropped = -1;  // ours: those the encoder's queue refused, as metadata.json tells
  long missing = 0;        // ticks of the 60 fps timeline without a picture in the movie
  long muxerWarnings = 0;  // ours: the muxer moved a picture's time
  double megabytes = 0;
  double ssim = -1;  // of every 10th picture against the frame shown

  double cpuPerPictureMs() const { return recorderCpu * 1000 / std::max(1.0, static_cast<double>(written)); }
  double cpuPerWallSecond() const { return wallSeconds > 0 ? recorderCpu / wallSeconds : 0; }
  double serverCpuPerPictureMs() const {
    return serverCpu * 1000 / std::max(1.0, static_cast<double>(written));
  }
};

// Frames missing from a movie's 60 fps timeline: the ticks its gaps between pictures skip.
long gapsIn(const fs::path& movie) {
  const std::string out =
      capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
              movie.string() + "' | sort -g");
  std::istringstream lines(out);
  double previous = -1;
  long missing = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const double time = std::stod(line);
    if (previous >= 0) {
      const long skipped = std::max(0L, std::lround((time - previous) * kFps) - 1);
      if (skipped > 0)
        std::printf("    %ld missing after %.3f s in %s\n", skipped, previous, movie.filename().c_str());
      missing += skipped;
    }
    previous = time;
  }
  return missing;
}

// The muxer's warnings that it moved a picture's time (a packet that starts before the end the
// muxer expected is moved after it and loses its presentation time): counted as they are logged.
std::atomic<long> muxerTimeWarnings{0};
void countMuxerWarnings(void* context, int level, const char* format, va_list arguments) {
  if (level <= AV_LOG_WARNING && format &&
      (std::strstr(format, "is out of range") || std::strstr(format, "pts has no value")))
    ++muxerTimeWarnings;
  av_log_default_callback(context, level, format, arguments);
}

double megabytesOf(const fs::path& file) {
  std::error_code ec;
  return static_cast<double>(fs::file_size(file, ec)) / 1e6;
}

Result recordOurs(const std::string& display, pid_t xvfb, int frames, const fs::path& folder,
                  std::vector<ShareableWindow> excluded = {}) {
  Result result;
  const long warningsBefore = muxerTimeWarnings;
  auto writer = std::make_shared<SessionWriter>(folder);
  const ShareableDisplay screen{1, kWidth, kHeight, RectD{0, 0, kWidth, kHeight}};
  const double cpuBefore = selfCpu();
  const auto wallStart = Clock::now();
  std::int64_t missedTicks = 0, readFailures = 0;
  const double serverBefore = processCpu(xvfb);
  long delivered = 0;
  {
    X11ScreenCaptureManager stream(SessionWriter::sinks(writer), display);
    stream.startCapture(ContentFilter::displayExcludingWindows(screen, std::move(excluded)), screen, false,
                        CaptureMode::display, std::nullopt);
    while (stream.statistics().framesDelivered < frames)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stream.stopCapture();
    const auto statistics = stream.statistics();
    delivered = static_cast<long>(statistics.framesDelivered);
    missedTicks = statistics.framesMissed;
    readFailures = statistics.readFailures;
    std::printf(
        "  %ld pictures read (%lld with a window painted out), %lld ticks missed, %.2f ms a picture reading "
        "and %.2f ms handing over\n",
        delivered, static_cast<long long>(statistics.framesPatched),
        static_cast<long long>(statistics.framesMissed),
        statistics.readSeconds * 1000 / std::max(1.0, static_cast<double>(delivered)),
        statistics.handOverSeconds * 1000 / std::max(1.0, static_cast<double>(delivered)));
    std::printf(
        "  of the reading: the reader woke %.2f ms after its tick on average (%.1f ms at most), the X server "
        "answered in %.2f ms on average (%.1f ms at most)\n",
        statistics.lateSeconds * 1000 / std::max(1.0, static_cast<double>(delivered)),
        statistics.longestLateSeconds * 1000,
        statistics.answerSeconds * 1000 / std::max(1.0, static_cast<double>(delivered)),
        statistics.longestAnswerSeconds * 1000);
  }
  writer->finalize(frames * 1000.0 / kFps, 0, frames * 1000.0 / kFps);
  result.recorderCpu = selfCpu() - cpuBefore;
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
  result.serverCpu = processCpu(xvfb) - serverBefore;
  result.written = static_cast<long>(writer->videoFrameCount());
  const fs::path movie = writer->recordingDir() / SessionWriter::videoFilename;
  const MediaChannel::QueueStatistics queue = writer->videoQueueStatistics();
  std::printf(
      "  where pictures were lost: %lld ticks missed by the reader, %lld reads failed, %lld refused by the "
      "full encoder queue, %lld after an encoder failure; queue deepest %zu of %zu, %lld converted by the "
      "reader and %lld while queued, reader waited for room %lld times, %.2f s in all\n",
      static_cast<long long>(missedTicks), static_cast<long long>(readFailures),
      static_cast<long long>(queue.droppedFull), static_cast<long long>(queue.droppedAfterFailure),
      queue.deepest, queue.capacity, static_cast<long long>(queue.convertedOnTheWayIn),
      static_cast<long long>(queue.convertedAhead), static_cast<long long>(queue.waits), queue.waitedSeconds);
  // What the recording tells of its lost pictures: those the reader missed and those the queue
  // refused (a count it does not tell stays -1, and fails the goals).
  long told[] = {-1, -1, -1};
  const std::string_view keys[] = {kRecordedFramesKey, kMissedFramesKey, kDroppedFramesKey};
  try {
    for (const RecorderChannel& recorder :
         readRecordingSessionFile(writer->recordingDir() / kRecordingMetadataFileName).recorders) {
      if (recorder.type != RecorderChannel::ChannelType::display) continue;
      for (const auto& [key, value] : recorder.configuration)
        for (int i = 0; i < 3; ++i)
          if (key == keys[i] && value.kind() == AnyCodableValue::Kind::int_) told[i] = value.asInt();
      break;
    }
  } catch (const std::exception& e) {
    std::printf("  metadata.json cannot be read: %s\n", e.what());
  }
  std::printf("  metadata.json: %s %ld, %s %ld, %s %ld\n", std::string(keys[0]).c_str(), told[0],
              std::string(keys[1]).c_str(), told[1], std::string(keys[2]).c_str(), told[2]);
  result.queueDropped = told[2];
  result.dropped = told[1] >= 0 && told[2] >= 0 ? told[1] + told[2] : -1;
  result.muxerWarnings = muxerTimeWarnings - warningsBefore;
  std::printf(
      "  muxer warnings that moved a picture's time (\"out of range\", \"pts has no value\"): %ld "
      "(0 expected)\n",
      result.muxerWarnings);
  result.missing = gapsIn(movie);
  result.megabytes = megabytesOf(movie);
  result.ssim = recordingSsim(movie, 10);
  return result;
}

Result recordFfmpeg(const std::string& display, pid_t xvfb, int frames, const fs::path& folder) {
  Result result;
  const fs::path movie = folder / "ffmpeg.mov";
  const fs::path log = folder / "ffmpeg.log";
  const double serverBefore = processCpu(xvfb);
  // The session writer's settings: x264 ultrafast, zero latency, 20 Mb/s, a key frame every
  // 15 frames, fragmented MOV; every captured picture kept (no frame rate conversion).
  const auto wallStart = Clock::now();
  const pid_t pid = spawn({"ffmpeg",
                           "-y",
                           "-nostdin",
                           "-f",
                           "x11grab",
                           "-framerate",
                           std::to_string(kFps),
                           "-video_size",
                           std::to_string(kWidth) + "x" + std::to_string(kHeight),
                           "-draw_mouse",
                           "0",
                           "-i",
                           display,
                           "-frames:v",
                           std::to_string(frames),
                           "-fps_mode",
                           "passthrough",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-tune",
                           "zerolatency",
                           "-b:v",
                           "20M",
                           "-g",
                           "15",
                           "-pix_fmt",
                           "yuv420p",
                           "-movflags",
                           "+frag_keyframe+empty_moov+default_base_moof",
                           movie.string()},
                          log.string());
  result.recorderCpu = waitCpu(pid);
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
  result.serverCpu = processCpu(xvfb) - serverBefore;
  result.written = static_cast<long>(std::atol(
      capture("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
              "-of csv=p=0 '" +
              movie.string() + "'")
          .c_str()));
  result.missing = gapsIn(movie);
  // x11grab reads late rather than skipping a tick, and tells nothing: the pictures it lost are
  // the ticks its movie has none for.
  result.dropped = result.missing;
  result.megabytes = megabytesOf(movie);
  result.ssim = recordingSsim(movie, 10);
  return result;
}

// Reading alone, as fast as it goes: milliseconds a picture.
double oursReadOnly(const std::string& display, int frames) {
  auto connection = x11::Connection::open(display);
  x11::ShmGrabber grabber(*connection);
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i)
    if (!grabber.grab(connection->root(), 0, 0, kWidth, kHeight)) fail("our grab failed");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

double ffmpegReadOnly(const std::string& display, int frames) {
  const auto start = Clock::now();
  const pid_t pid = spawn({"ffmpeg", "-nostdin", "-f", "x11grab", "-framerate", "1000", "-video_size",
                           std::to_string(kWidth) + "x" + std::to_string(kHeight), "-draw_mouse", "0", "-i",
                           display, "-frames:v", std::to_string(frames), "-f", "null", "-"});
  waitCpu(pid);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

void print(const char* name, const Result& r) {
  std::printf(
      "%-20s recorder CPU %6.2f s (%5.2f ms a picture, %.2f s a second over %.1f s)   X server CPU %5.2f s "
      "(%5.2f ms a picture)   frames written %4ld   dropped %3ld   missing %3ld   %6.1f MB   SSIM %.4f\n",
      name, r.recorderCpu, r.cpuPerPictureMs(), r.cpuPerWallSecond(), r.wallSeconds, r.serverCpu,
      r.serverCpuPerPictureMs(), r.written, r.dropped, r.missing, r.megabytes, r.ssim);
}

// One line of the verdict: the figure, its goal, and whether it is met. Counts the misses.
struct Verdict {
  int missed = 0;
  void judge(bool met, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    std::va_list arguments;
    va_start(arguments, format);
    std::printf("  %s ", met ? "met:   " : "MISSED:");
    std::vprintf(format, arguments);
    std::printf("\n");
    va_end(arguments);
    if (!met) ++missed;
  }
};

std::string loadAverage() {
  std::string text = capture("cut -d' ' -f1-3 /proc/loadavg");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "alignment")
    return runAlignmentTrial(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10,
                             argc > 3 ? std::atof(argv[3]) : 60.0);
  av_log_set_callback(countMuxerWarnings);
  int seconds = 10;
  bool stress = true;
  int tasksPerProcessor = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-stress")
      stress = false;
    else if (std::string(argv[i]) == "--load" && i + 1 < argc)
      tasksPerProcessor = std::max(1, std::atoi(argv[++i]));
    else
      seconds = std::max(1, std::atoi(argv[i]));
  }
  if (std::system(
          "command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null && command -v Xvfb >/dev/null") != 0)
    fail("needs Xvfb, ffmpeg and ffprobe");

  int fds[2];
  if (pipe(fds) != 0) fail("pipe");
  const pid_t xvfb =
      spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
             std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten", "tcp"});
  close(fds[1]);
  std::string number;
  char ch = 0;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) fail("Xvfb did not start");
  const std::string display = ":" + number;
  const pid_t pattern = startPattern(display);

  const fs::path folder = fs::temp_directory_path() / ("korvane-bench-capture-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pattern is up

  const double oursReadMs = oursReadOnly(display, 600);
  const double ffmpegReadMs = ffmpegReadOnly(display, 600);
  std::printf(
      "Reading one 1920x1080 picture: ours (MIT-SHM) %.2f ms, ffmpeg x11grab %.2f ms (incl. start-up)\n",
      oursReadMs, ffmpegReadMs);
  // Busy tasks on every processor this process may run on (stress-ng inherits the affinity), as
  // a build beside the recording would be.
  pid_t load = -1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? CPU_COUNT(&allowed)
                             : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (stress) {
    if (std::system("command -v stress-ng >/dev/null") != 0) fail("needs stress-ng (or --no-stress)");
    load = spawn({"stress-ng", "--cpu", std::to_string(processors * tasksPerProcessor), "--cpu-method",
                  "int64", "--quiet"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const std::string loadText = "beside stress-ng with " + std::to_string(tasksPerProcessor) +
                               " busy task(s) on each of " + std::to_string(processors) + " processors";
  std::printf(
      "Recording %d s of 1920x1080 at %d fps (%d frames) with a moving pattern, %s; load average %s:\n",
      seconds, kFps, seconds * kFps, stress ? loadText.c_str() : "without added load", loadAverage().c_str());
  const Result ours = recordOurs(display, xvfb, seconds * kFps, folder / "ours");
  const Result ffmpeg = recordFfmpeg(display, xvfb, seconds * kFps, folder);
  print("Korvane X11 stream", ours);
  print("ffmpeg -f x11grab", ffmpeg);
  if (inWaylandSession()) {
    const WaylandTrial w = recordWayland(seconds * kFps, folder / "wayland");
    if (!w.problem.empty())
      std::printf("Korvane Wayland stream: %s\n", w.problem.c_str());
    else
      std::printf(
          "%-20s recorder CPU %6.2f s   sway+portal CPU %5.2f s   frames written %4ld   dropped %3ld   "
          "missing %3ld "
          "  %6.1f MB   (%ld repeated, %ld ticks missed)\n",
          "Korvane Wayland", w.recorderCpu, w.compositorCpu, w.written, w.dropped, w.missing, w.megabytes,
          w.repeated, w.missedTicks);
  }

  // The same with a window of ours on screen, painted out through Composite.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t own = xcb_generate_id(c);
  const std::uint32_t values[] = {0xFFFFFF, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, own, root->root, 600, 300, 480, 320, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, own);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  ShareableWindow ownWindow;
  ownWindow.windowID = own;
  std::printf("With a 480x320 window of ours painted out:\n");
  const Result excluding = recordOurs(display, xvfb, seconds * kFps, folder / "excluding", {ownWindow});
  print("Korvane, excluding", excluding);
  xcb_disconnect(c);

  if (load > 0) {
    kill(load, SIGTERM);
    waitpid(load, nullptr, 0);
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  kill(pattern, SIGTERM);
  waitpid(pattern, nullptr, 0);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(folder, ignored);

  // Every figure against its goal. The queue lets no picture go at one busy task per processor
  // (or none), and at most 1 % beyond; what ours loses in all, its gaps, its processor time and
  // the X server's are held against x11grab's in the same run.
  const int frames = seconds * kFps;
  const bool busy = stress && tasksPerProcessor > 1;
  const long queueAllowed = busy ? frames / 100 : 0;
  std::printf("Goals (%s):\n", stress ? loadText.c_str() : "without added load");
  Verdict v;
  v.judge(oursReadMs <= ffmpegReadMs, "reading a picture: %.2f ms, not above x11grab's %.2f ms", oursReadMs,
          ffmpegReadMs);
  for (const auto& [name, r] : {std::pair{"recording", &ours}, std::pair{"excluding a window", &excluding}}) {
    v.judge(r->queueDropped >= 0 && r->queueDropped <= queueAllowed,
            "%s: pictures the queue let go (metadata.json %s) %ld, at most %ld", name,
            std::string(kDroppedFramesKey).c_str(), r->queueDropped, queueAllowed);
    v.judge(r->muxerWarnings == 0, "%s: muxer warnings that moved a picture's time %ld, none", name,
            r->muxerWarnings);
  }
  v.judge(ours.written + ours.dropped >= frames,
          "frames written %ld and dropped %ld account for the %d ticks recorded", ours.written, ours.dropped,
          frames);
  v.judge(ours.dropped >= 0 && ours.dropped <= ffmpeg.dropped,
          "pictures lost (ticks missed and pictures let go) %ld, not more than x11grab's %ld", ours.dropped,
          ffmpeg.dropped);
  v.judge(ours.missing <= ffmpeg.missing, "ticks missing from the movie %ld, not more than x11grab's %ld",
          ours.missing, ffmpeg.missing);
  v.judge(ours.cpuPerPictureMs() <= ffmpeg.cpuPerPictureMs(),
          "recorder CPU per picture %.2f ms, not above x11grab's %.2f ms", ours.cpuPerPictureMs(),
          ffmpeg.cpuPerPictureMs());
  v.judge(ours.cpuPerWallSecond() < 1, "recorder CPU per wall second %.2f s, under one processor",
          ours.cpuPerWallSecond());
  v.judge(ours.serverCpuPerPictureMs() <= ffmpeg.serverCpuPerPictureMs(),
          "X server CPU per picture %.2f ms, not above x11grab's %.2f ms", ours.serverCpuPerPictureMs(),
          ffmpeg.serverCpuPerPictureMs());
  v.judge(ours.ssim >= 0.98, "SSIM %.4f, at least 0.98 (x11grab's %.4f)", ours.ssim, ffmpeg.ssim);
  std::printf(
      "  no goal: the movie's size, %.1f MB (x11grab's %.1f MB, the same bit rate); the window run's "
      "SSIM (the painted-out window is not in the pattern)\n",
      ours.megabytes, ffmpeg.megabytes);
  if (inWaylandSession())
    std::printf("  no goal: the Wayland run's figures (no reference is measured beside it)\n");
  if (v.missed == 0)
    std::printf("goal met: every figure above within its goal\n");
  else
    std::printf("goal missed: %d figure(s) above outside their goal\n", v.missed);
  return 0;
}
