#include "platform/pulse/system_audio.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capture/recording_clock.h"
#include "capture/session_writer.h"
#include "flash_and_tone.h"
#include "platform/media/audio_decoder.h"
#include "platform/x11/screen_capture.h"
#include "support/memory_sinks.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

using test::decodeMono;
using test::TempDir;
using test::TestClient;
using test::TestPulseServer;
using test::TestXServer;
using test::TonePlayer;

constexpr int kRate = test::kToneRate;

TEST(SystemAudioCapture, FailsToStartWithoutAServer) {
  SystemAudioCapture capture("unix:/nonexistent/korvane-pulse", std::make_shared<test::MemoryAudioSink>());
  EXPECT_THROW(capture.start(), std::runtime_error);
  capture.stop();  // safe after a failed start
}

// A TCP port in front of a PulseAudio server's socket that hands the server's side on `delay`
// late, as a busy machine does when it lets the reading thread run only that long after an
// answer arrived (or as a slow link does).
class LateAnswers {
 public:
  LateAnswers(const std::string& server, std::chrono::milliseconds delay)
      : socketPath_(server.substr(server.find(':') + 1)), delay_(delay) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(wake_) != 0)
      throw std::runtime_error("LateAnswers: no port");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LateAnswers() {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1], client_, server_})
      if (fd >= 0) close(fd);
  }
  std::string server() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

 private:
  void run() {
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<char>>> due;
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      if (client_ >= 0) fds.push_back({client_, POLLIN, 0});
      if (server_ >= 0) fds.push_back({server_, POLLIN, 0});
      int timeout = -1;
      if (!due.empty())
        timeout = static_cast<int>(std::max<std::int64_t>(
            0,
            std::chrono::ceil<std::chrono::milliseconds>(due.front().first - std::chrono::steady_clock::now())
                .count()));
      poll(fds.data(), fds.size(), timeout);
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) accept();
      char buffer[65536];
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) return;  // one connection is served; it ended
        if (fds[i].fd == client_)
          writeAll(server_, buffer, static_cast<std::size_t>(got));
        else
          due.emplace_back(std::chrono::steady_clock::now() + delay_,
                           std::vector<char>(buffer, buffer + got));
      }
      while (!due.empty() && due.front().first <= std::chrono::steady_clock::now()) {
        writeAll(client_, due.front().second.data(), due.front().second.size());
        due.pop_front();
      }
    }
  }
  void accept() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0 || client_ >= 0) {
      if (client >= 0) close(client);
      return;
    }
    server_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(server_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      return;
    }
    client_ = client;
  }
  static void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);  // a closed peer is no signal
      if (put <= 0) return;
      data += put;
      size -= static_cast<std::size_t>(put);
    }
  }

  std::string socketPath_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int client_ = -1;
  int server_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// When the tone first reaches half its height in what a capture delivered, on the uptime
// clock; none before.
std::optional<std::int64_t> toneOnset(const test::MemoryAudioSink& sink) {
  for (const test::MemoryAudioSink::Block& block : sink.blocks())
    for (std::size_t i = 0; i < block.interleaved.size(); ++i)
      if (std::fabs(block.interleaved[i]) >= 0.25f)
        return block.uptimeNs +
               static_cast<std::int64_t>(i) / block.channels * 1'000'000'000 / block.sampleRate;
  return std::nullopt;
}

// The stream's timing comes in answers from the server. An answer the capture gets to late
// (its thread was held up, or the link is slow) tells the same as a prompt one: the sound is
// placed where it sounded either way, within the 20 ms the recording keeps its sound to. A
// busy server stamps either capture's answers late by however long it took to send them (5
// to 18 ms seen beside a loaded machine); counting the answers' way here would put the held
// capture's sound 60 ms late.
TEST(SystemAudioCapture, AnswersReadLateStampTheSoundAsPromptOnesDo) {
  TestPulseServer pulse;
  LateAnswers late(pulse.server(), std::chrono::milliseconds(60));
  auto promptSink = std::make_shared<test::MemoryAudioSink>();
  auto lateSink = std::make_shared<test::MemoryAudioSink>();
  SystemAudioCapture prompt(pulse.server(), promptSink);
  SystemAudioCapture held(late.server(), lateSink);
  prompt.start();
  held.start();
  ASSERT_TRUE(test::waitUntil([&] { return prompt.blocksDelivered() > 0 && held.blocksDelivered() > 0; }));

  std::vector<float> sound(static_cast<std::size_t>(kRate * 0.5), 0.0f);
  for (std::size_t i = static_cast<std::size_t>(kRate * 0.2); i < sound.size(); ++i)
    sound[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
  test::TonePlayer player(pulse.server(), sound);
  std::optional<std::int64_t> promptOnset;
  std::optional<std::int64_t> lateOnset;
  ASSERT_TRUE(test::waitUntil([&] {
    promptOnset = toneOnset(*promptSink);
    lateOnset = toneOnset(*lateSink);
    return promptOnset && lateOnset;
  }));
  prompt.stop();
  held.stop();
  EXPECT_NEAR(static_cast<double>(*lateOnset - *promptOnset) / 1e6, 0.0, 20.0) << "ms";
}

TEST(SystemAudioCapture, ToneIsInTheFileInTimeWithTheMovie) {
  TestXServer server(320, 240);
  TestPulseServer pulse;
  TestClient client(server.name());
  const xcb_window_t window = client.createWindow(0, 0, 320, 240, 0x000000);
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11ScreenCaptureManager capture(SessionWriter::sinks(writer), server.name(), pulse.server());
  const ShareableDisplay display{1, 320, 240, RectD{0, 0, 320, 240}};
  capture.startCapture(ContentFilter::displayExcludingWindows(display, {}), display, true,
                       CaptureMode::display, std::nullopt);
  ASSERT_TRUE(
      test::waitUntil([&] { return writer->videoFrameCount() >= 5 && writer->systemAudioStarted(); }));

  // A flash on screen, and then half a second of tone after 0.3 s of silence.
  const std::int64_t beforeFlash = uptimeNanoseconds();
  client.fill(window, 0xFFFFFF);
  const std::int64_t afterFlash = uptimeNanoseconds();
  std::vector<float> sound(static_cast<std::size_t>(kRate * 0.8), 0.0f);
  for (std::size_t i = static_cast<std::size_t>(kRate * 0.3); i < sound.size(); ++i)
    sound[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
  TonePlayer player(pulse.server(), sound);
  std::optional<std::int64_t> toneUptime;
  ASSERT_TRUE(test::waitUntil([&] { return (toneUptime = player.uptimeOf(0.3)).has_value(); }));
  ASSERT_TRUE(test::waitUntil([&] { return uptimeNanoseconds() > *toneUptime + 600'000'000; }));
  capture.stopCapture();
  writer->finalize(1000, 0, 1000);

  // The movie's clock: the flash was painted after the last dark picture was read and before
  // the first lit one. A machine that stalls the screen's reading around the flash widens
  // that span, and with it what the movie's clock can tell.
  const auto frames = test::readFrames(writer->recordingDir() / SessionWriter::videoFilename);
  double lastDark = 0;
  double firstLit = -1;
  for (const media::VideoFrame& frame : frames) {
    if (test::near(test::colourAt(frame, 160, 120), 0xFFFFFF)) {
      firstLit = frame.time.seconds();
      break;
    }
    lastDark = frame.time.seconds();
  }
  ASSERT_GE(firstLit, 0);
  const double movieStart = (static_cast<double>(beforeFlash + afterFlash) / 2e9) - (lastDark + firstLit) / 2;
  const double uncertainty = (firstLit - lastDark) / 2 + static_cast<double>(afterFlash - beforeFlash) / 2e9;

  // The tone in the system audio file.
  const std::vector<float> audio = decodeMono(writer->recordingDir() / SessionWriter::systemAudioFilename);
  std::size_t onset = 0;
  while (onset < audio.size() && std::fabs(audio[onset]) < 0.05f) ++onset;
  ASSERT_LT(onset, audio.size()) << "no tone in the system audio";
  double energy = 0;
  const std::size_t toneSamples = static_cast<std::size_t>(kRate * 0.3);
  for (std::size_t i = onset; i < std::min(audio.size(), onset + toneSamples); ++i)
    energy += audio[i] * audio[i];
  EXPECT_GT(std::sqrt(energy / static_cast<double>(toneSamples)), 0.2);

  const double toneInAudioFile = static_cast<double>(onset) / kRate;
  const double toneOnMovieClock = static_cast<double>(*toneUptime) / 1e9 - movieStart;
  EXPECT_NEAR(toneInAudioFile, toneOnMovieClock, 0.05 + uncertainty);
}

// A window flashes white while a tone is played into the default sink at the same instant;
// in the files, the tone's onset in the system audio lies within 20 ms of the flash in the
// movie, in each of ten recordings in a row (the latency PulseAudio grants the monitor's
// stream differs from one connection to the next). A recording that cannot tell the offset
// within 10 ms (the machine stalled the screen's reading around the flash, or the fixture's
// painting), or whose test player ran dry, says nothing about the sound, and does not count.
TEST(SystemAudioCapture, AudioIsWithinTwentyMillisecondsOfThePictureInEveryRecording) {
  TestXServer server(128, 96);
  TestPulseServer pulse;
  // Something plays all along (silence), as on a desktop in use: an idle null sink takes up to
  // two seconds to hand a new recording its first sound, which made each recording that much
  // longer to make and to read.
  test::TonePlayer background(pulse.server(), {});
  ASSERT_TRUE(test::waitUntil([&] { return background.uptimeOf(0).has_value(); }));
  int conclusive = 0;
  for (int recording = 1; conclusive < 10 && recording <= 25; ++recording) {
    TempDir dir;
    const test::FlashAndToneResult result =
        test::recordFlashesAndTones(server.name(), pulse.server(), dir.path());
    if (result.playerRanDry) {
      std::printf("recording %2d: %s\n", recording, result.problem.c_str());
      continue;
    }
    ASSERT_EQ(result.problem, "") << "recording " << recording;
    ASSERT_EQ(result.flashes.size(), 1u);
    const test::FlashAndToneResult::Flash& flash = result.flashes.front();
    std::printf("recording %2d: audio %+6.1f ms from the picture, give or take %.1f ms\n", recording,
                flash.offsetMs(), flash.uncertaintyMs());
    if (flash.uncertaintyMs() > 10.0) continue;
    ++conclusive;
    EXPECT_LE(std::fabs(flash.offsetMs()), 20.0 + flash.uncertaintyMs()) << "recording " << recording;
  }
  EXPECT_EQ(conclusive, 10) << "too few recordings could tell the offset within 10 ms";
}

}  // namespace
}  // namespace korvane
