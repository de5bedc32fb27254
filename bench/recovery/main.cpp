// Kill trial: starts a recording (the kill test's recorder: pictures at 30 a second, system
// audio and microphone, pointer moves and clicks, all in real time), kills it with SIGKILL at a
// random moment between a quarter of a second and five seconds after its first picture, recovers
// the folder and plays every channel file to its end. Prints, over all trials, how many were
// recovered and played, and the median and worst loss: the time from the kill back to the end
// of what the recovered files hold (the last picture, the end of the sound), the worst of the
// three channels in each trial, and that of the picture alone; how many of the kills a second
// or more after the first picture kept no picture; and the median and worst time recovery took.
//
//   bench_recovery [kills] [seed] [width height] [--fps N] [--from S] [--to S] [--load N]
//     (default 100 kills, seed 1, 160 by 120 at 30 a second, kills 0.25-5 s after the first
//      picture; --load N: the same trials again beside stress-ng keeping N busy tasks on each
//      processor, after those with no added load)
//
// KORVANE_RECORDER_CHILD names another build of the recorder, to compare two builds' recording.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/in_progress_marker.h"
#include "capture/recording_clock.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/media_log.h"
#include "platform/media/video_reader.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace korvane;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_recovery: %s\n", what.c_str());
  std::exit(1);
}

double uptimeMs() {
  return static_cast<double>(uptimeNanoseconds()) / 1e6;
}

// The child's output, line by line.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line, or nothing when none came within `timeoutMs` or the child is gone.
  std::optional<std::string> next(int timeoutMs) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// Uptime in ms at which the last picture of a movie that began at `startMs` is shown; nothing
// when the movie does not play to its end.
std::optional<double> lastPictureMs(const fs::path& file, double startMs) {
  auto reader = media::VideoReader::open(file);
  if (!reader) return std::nullopt;
  media::VideoFrame frame;
  double last = -1;
  for (;;) {
    auto more = reader->read(frame);
    if (!more) return std::nullopt;
    if (!*more) break;
    last = frame.time.seconds();
  }
  if (last < 0) return std::nullopt;
  return startMs + last * 1000;
}

// Uptime in ms at which the sound of a file that began at `startMs` ends.
std::optional<double> soundEndMs(const fs::path& file, double startMs) {
  auto decoder = media::AudioDecoder::open(file, media::AudioFormat{48000, 2, media::SampleFormat::float32});
  if (!decoder) return std::nullopt;
  media::AudioBuffer buffer;
  std::int64_t frames = 0;
  for (;;) {
    auto more = decoder->read(buffer);
    if (!more) return std::nullopt;
    if (!*more) break;
    frames += buffer.frameCount;
  }
  if (frames == 0) return std::nullopt;
  return startMs + static_cast<double>(frames) * 1000 / 48000;
}

struct Trial {
  bool recovered = false;
  bool played = false;
  bool picture = false;  // the recovered movie holds a picture
  double lossMs = 0;     // the worst channel's
  double videoLossMs = 0;
  double recoveryMs = 0;  // the time recoverSession() took
  std::string worstChannel;
  std::string problem;
};

Trial runTrial(double killAfterMs, const std::string& fps, const std::string& width,
               const std::string& height) {
  Trial trial;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* other = std::getenv("KORVANE_RECORDER_CHILD");
  const std::string program = other && *other ? other : KORVANE_RECORDER_CHILD;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(fps.c_str()),
                  const_cast<char*>(width.c_str()), const_cast<char*>(height.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
    fail("cannot start " + program);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);

  LineReader lines(pipeFds[0]);
  fs::path folder;
  double firstPictureMs = -1;
  for (;;) {
    const int wait =
        firstPictureMs < 0 ? 20000 : std::max(0, static_cast<int>(firstPictureMs + killAfterMs - uptimeMs()));
    const std::optional<std::string> line = lines.next(wait);
    if (firstPictureMs >= 0 && uptimeMs() >= firstPictureMs + killAfterMs) break;
    if (!line) {
      if (firstPictureMs < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(pipeFds[0]);
        trial.problem = "the recorder did not start";
        return trial;
      }
      continue;
    }
    if (line->rfind("folder ", 0) == 0) folder = line->substr(7);
    if (*line == "frame 0") firstPictureMs = uptimeMs();
  }
  const double killMs = uptimeMs();
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(pipeFds[0]);

  const fs::path dir = folder / "recording";
  const InProgressMarker marker = InProgressMarker::read(dir / SessionWriter::inProgressFilename);
  try {
    const double recoveryStartMs = uptimeMs();
    const RecoveredSession result = recoverSession(folder);
    trial.recoveryMs = uptimeMs() - recoveryStartMs;
    trial.recovered = !result.nothingRecorded;
    if (result.nothingRecorded) trial.problem = "nothing recorded";
  } catch (const std::exception& e) {
    trial.problem = e.what();
  }
  if (!trial.recovered) return trial;

  const auto video = lastPictureMs(dir / SessionWriter::videoFilename, marker.videoStartUptimeMs.value_or(0));
  trial.picture = video.has_value();
  if (video) trial.videoLossMs = killMs - *video;
  const auto system =
      soundEndMs(dir / SessionWriter::systemAudioFilename, marker.systemAudioStartUptimeMs.value_or(0));
  const auto mic = soundEndMs(dir / SessionWriter::micFilename, marker.microphoneStartUptimeMs.value_or(0));
  trial.played = video && system && mic && marker.videoStartUptimeMs && marker.systemAudioStartUptimeMs &&
                 marker.microphoneStartUptimeMs;
  if (!trial.played) {
    trial.problem = std::string("does not play:") + (video ? "" : " video") +
                    (system ? "" : " system audio") + (mic ? "" : " microphone");
    return trial;
  }
  trial.lossMs = killMs - std::min({*video, *system, *mic});
  trial.worstChannel = *video <= std::min(*system, *mic) ? "video"
                       : *system <= *mic                 ? "system audio"
                                                         : "microphone";
  std::error_code ec;
  fs::remove_all(folder, ec);
  return trial;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// stress-ng keeping `perProcessor` busy tasks on each processor this process may run on, in a
// process group of its own; stopped by stopLoad().
pid_t startLoad(int perProcessor) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  const std::string workers = std::to_string(perProcessor * processors);
  char* argv[] = {const_cast<char*>("stress-ng"),
                  const_cast<char*>("--cpu"),
                  const_cast<char*>(workers.c_str()),
                  const_cast<char*>("--cpu-method"),
                  const_cast<char*>("matrixprod"),
                  const_cast<char*>("--quiet"),
                  nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "stress-ng", nullptr, &attributes, argv, environ) != 0)
    fail("cannot start stress-ng");
  posix_spawnattr_destroy(&attributes);
  std::printf("load: stress-ng with %s busy tasks on %d processors\n", workers.c_str(), processors);
  std::fflush(stdout);
  return pid;
}

void stopLoad(pid_t pid) {
  ::kill(-pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

std::string loadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return "?";
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  std::string line = read ? text : "?";
  // The 1, 5 and 15 minute averages.
  std::size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = line.find(' ', end + 1);
  return line.substr(0, end);
}

struct Options {
  int kills = 100;
  unsigned seed = 1;
  std::string width = "160";
  std::string height = "120";
  std::string fps = "30";
  double fromMs = 250;
  double toMs = 5000;
  int load = 0;
};

// One series of trials; false when any did not play.
bool runTrials(const Options& o, const char* label) {
  std::mt19937 random(o.seed);
  std::uniform_real_distribution<double> moment(o.fromMs, o.toMs);
  std::vector<double> losses;
  std::vector<double> videoLosses;
  std::vector<double> recoveries;
  int recovered = 0;
  int played = 0;
  int late = 0;  // kills a second or more after the first picture
  int lateWithoutPicture = 0;
  int videoOver = 0;
  for (int i = 0; i < o.kills; ++i) {
    const double after = moment(random);
    const Trial trial = runTrial(after, o.fps, o.width, o.height);
    recovered += trial.recovered;
    played += trial.played;
    if (after >= 1000) {
      ++late;
      lateWithoutPicture += !trial.picture;
    }
    if (trial.played) losses.push_back(trial.lossMs);
    if (trial.picture) {
      videoLosses.push_back(trial.videoLossMs);
      videoOver += trial.videoLossMs > 600;
    }
    if (trial.recovered) recoveries.push_back(trial.recoveryMs);
    if (!trial.problem.empty()) std::printf("kill %d at %.0f ms: %s\n", i + 1, after, trial.problem.c_str());
    if (trial.played && trial.lossMs > 600)
      std::printf("kill %d at %.0f ms: lost %.0f ms of %s\n", i + 1, after, trial.lossMs,
                  trial.worstChannel.c_str());
    std::fflush(stdout);
  }
  std::printf("kill trial, %s: %d kills at random moments %.2f-%.2f s into a %s fps recording of %s by %s\n",
              label, o.kills, o.fromMs / 1000, o.toMs / 1000, o.fps.c_str(), o.width.c_str(),
              o.height.c_str());
  std::printf("  load average (1, 5, 15 min) at the end: %s\n", loadAverage().c_str());
  std::printf("  recovered %d of %d, played %d of %d\n", recovered, o.kills, played, o.kills);
  if (!recoveries.empty())
    std::printf("  recovery time: median %.0f ms, worst %.0f ms\n", median(recoveries),
                *std::max_element(recoveries.begin(), recoveries.end()));
  if (!losses.empty())
    std::printf("  loss (kill to end of the worst channel): median %.0f ms, worst %.0f ms\n", median(losses),
                *std::max_element(losses.begin(), losses.end()));
  if (!videoLosses.empty())
    std::printf("  picture loss (kill to the last picture): median %.0f ms, worst %.0f ms, %d over 600 ms\n",
                median(videoLosses), *std::max_element(videoLosses.begin(), videoLosses.end()), videoOver);
  std::printf("  kills 1 s or more after the first picture that kept no picture: %d of %d\n",
              lateWithoutPicture, late);
  std::fflush(stdout);
  return played == o.kills;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--fps")
      o.fps = value();
    else if (arg == "--from")
      o.fromMs = std::atof(value().c_str()) * 1000;
    else if (arg == "--to")
      o.toMs = std::atof(value().c_str()) * 1000;
    else if (arg == "--load")
      o.load = std::atoi(value().c_str());
    else
      positional.push_back(arg);
  }
  if (!positional.empty()) o.kills = std::atoi(positional[0].c_str());
  if (positional.size() > 1) o.seed = static_cast<unsigned>(std::atoi(positional[1].c_str()));
  if (positional.size() > 3) {
    o.width = positional[2];
    o.height = positional[3];
  }
  if (o.kills < 1) fail("the number of kills must be positive");
  if (!(o.fromMs >= 0 && o.toMs > o.fromMs)) fail("--from must come before --to");
  media::setLogLevel(media::LogLevel::error);

  // A data home of our own, which the child inherits.
  char pattern[] = "/tmp/bench-recovery-XXXXXX";
  if (!::mkdtemp(pattern)) fail("cannot make a temporary folder");
  const fs::path home = pattern;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);

  bool allPlayed = runTrials(o, "no added load");
  if (o.load > 0) {
    const pid_t load = startLoad(o.load);
    const std::string label = std::to_string(o.load) + " busy tasks per processor";
    allPlayed = runTrials(o, label.c_str()) && allPlayed;
    stopLoad(load);
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return allPlayed ? 0 : 1;
}
