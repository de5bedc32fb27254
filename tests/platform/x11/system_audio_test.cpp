#include "platform/pulse/system_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>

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
