// Kill trial: starts a recording (the kill test's recorder: pictures at 30 a second, system
// audio and microphone, pointer moves and clicks, all in real time), kills it with SIGKILL at a
// random moment between a quarter of a second and five seconds after its first picture, recovers
// the folder and plays every channel file to its end. Prints, over all trials, how many were
// recovered and played, and the median and worst loss: the time from the kill back to the end
// of what the recovered files hold (the last picture, the end of the sound), the worst of the
// three channels in each trial; and the median and worst time recovery took.
//
//   bench_recovery [kills] [seed] [width height]   (default 100 kills, seed 1, 160 by 120)
//
// KORVANE_RECORDER_CHILD names another build of the recorder, to compare two builds' recording.

#include <fcntl.h>
#include <poll.h>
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
  double lossMs = 0;      // the worst channel's
  double recoveryMs = 0;  // the time recoverSession() took
  std::string worstChannel;
  std::string problem;
};

Trial runTrial(double killAfterMs, const std::string& width, const std::string& height) {
  Trial trial;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) fail("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* other = std::getenv("KORVANE_RECORDER_CHILD");
  const std::string program = other && *other ? other : KORVANE_RECORDER_CHILD;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"),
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

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 100;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
  if (kills < 1) fail("the number of kills must be positive");
  const std::string width = argc > 4 ? argv[3] : "160";
  const std::string height = argc > 4 ? argv[4] : "120";
  media::setLogLevel(media::LogLevel::error);

  // A data home of our own, which the child inherits.
  char pattern[] = "/tmp/bench-recovery-XXXXXX";
  if (!::mkdtemp(pattern)) fail("cannot make a temporary folder");
  const fs::path home = pattern;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);

  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(250, 5000);
  std::vector<double> losses;
  std::vector<double> recoveries;
  int recovered = 0;
  int played = 0;
  for (int i = 0; i < kills; ++i) {
    const double after = moment(random);
    const Trial trial = runTrial(after, width, height);
    recovered += trial.recovered;
    played += trial.played;
    if (trial.played) losses.push_back(trial.lossMs);
    if (trial.recovered) recoveries.push_back(trial.recoveryMs);
    if (!trial.problem.empty()) std::printf("kill %d at %.0f ms: %s\n", i + 1, after, trial.problem.c_str());
    if (trial.played && trial.lossMs > 600)
      std::printf("kill %d at %.0f ms: lost %.0f ms of %s\n", i + 1, after, trial.lossMs,
                  trial.worstChannel.c_str());
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(home, ec);

  std::printf("kill trial: %d kills at random moments 0.25-5 s into a 30 fps recording of %s by %s\n", kills,
              width.c_str(), height.c_str());
  std::printf("  recovered %d of %d, played %d of %d\n", recovered, kills, played, kills);
  if (!recoveries.empty())
    std::printf("  recovery time: median %.0f ms, worst %.0f ms\n", median(recoveries),
                *std::max_element(recoveries.begin(), recoveries.end()));
  if (!losses.empty())
    std::printf("  loss (kill to end of the worst channel): median %.0f ms, worst %.0f ms\n", median(losses),
                *std::max_element(losses.begin(), losses.end()));
  return played == kills ? 0 : 1;
}
