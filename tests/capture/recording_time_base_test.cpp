// The movie and the telemetry share one time base: the session written to metadata.json runs
// from the movie's first picture to its last, however the recording started and ended, so
// that a click lands on the picture it was made on.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capture/app_state.h"
#include "capture/recording_engine.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "capture_test_support.h"
#include "fake_capture.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/media/video_reader.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::FakeCapturePlatform;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr double kFrameSeconds = 1.0 / 30;
constexpr int kWindowFrame = 20;  // the picture on which the window appears

enum class Ending { stop, stopWhilePaused, killed, diskFull };

struct TimeBaseCase {
  const char* name;
  bool slowTrackers;  // saving the cursor images and compiling the keymap take 0.64 s
  Ending ending;
};

void PrintTo(const TimeBaseCase& c, std::ostream* os) {
  *os << c.name;
}

// A picture whose top half is noise (so that a small disk fills) and whose bottom half shows
// the desktop's grey, or the red of a window once it has appeared.
std::vector<std::uint8_t> picture(bool window, std::mt19937& noise) {
  std::vector<std::uint8_t> pixels = window ? test::solidPicture(kWidth, kHeight, 0, 0, 230)
                                            : test::solidPicture(kWidth, kHeight, 90, 90, 90);
  for (std::size_t i = 0; i < pixels.size() / 2; i += 4)
    pixels[i] = pixels[i + 1] = pixels[i + 2] = static_cast<std::uint8_t>(noise());
  return pixels;
}

struct Picture {
  double seconds;
  bool red;
};

std::vector<Picture> readPictures(const fs::path& movie) {
  std::vector<Picture> out;
  auto reader = media::VideoReader::open(movie);
  EXPECT_TRUE(reader) << reader.error().message;
  if (!reader) return out;
  media::VideoFrame frame;
  for (auto more = reader->read(frame); more && *more; more = reader->read(frame)) {
    const std::uint8_t* pixel =
        frame.row(frame.height * 3 / 4) + static_cast<std::size_t>(frame.width / 2) * 4;
    out.push_back({frame.time.seconds(), pixel[2] > 160 && pixel[1] < 80});
  }
  return out;
}

class RecordingTimeBaseTest : public ::testing::TestWithParam<TimeBaseCase> {
 protected:
  RecordingTimeBaseTest() { FakeCapturePlatform::fillStandardContent(platform); }

  test::ScopedDataHome home;
  test::ManualClock clock;
  AppState state;
  FakeCapturePlatform platform;
};

TEST_P(RecordingTimeBaseTest, TheSessionIsTheMoviesSpanAndAClickLandsOnItsPicture) {
  const TimeBaseCase& c = GetParam();
  std::optional<test::SmallFilesystem> disk;
  fs::path filler;
  if (c.ending == Ending::diskFull) {
    disk.emplace(home.path(), 3 << 20);
    if (!disk->mounted()) GTEST_SKIP() << "no right to mount a small filesystem here";
    // Room kept back, handed out after the stop so that the folder can be finished.
    filler = home.path() / "filler";
    std::ofstream(filler) << std::string(512 << 10, 'x');
  }
  state.setMicrophoneEnabled(false);
  std::mt19937 noise(7);
  std::optional<double> firstPictureMs;
  // A real stream hands its first picture over as soon as it starts.
  platform.onScreenStart = [&] {
    firstPictureMs = clock.uptime * 1000;
    platform.screen->deliverFrame(picture(false, noise), kWidth, kHeight, clock.uptimeNs());
  };
  if (c.slowTrackers) platform.onCursorImages = [&] { clock.advance(0.64); };

  std::vector<RecordingEngine::StreamStop> stops;
  fs::path folder;
  std::optional<double> lastPictureMs;
  {
    RecordingEngine engine(state, platform, clock);
    engine.onStreamStopped = [&](const RecordingEngine::StreamStop& stop) { stops.push_back(stop); };
    engine.startRecording();
    folder = *engine.sessionDirectory();
    ASSERT_TRUE(firstPictureMs);
    lastPictureMs = firstPictureMs;
    const int pictures = c.ending == Ending::diskFull ? 3000 : 60;
    for (int i = 1; i <= pictures && state.isRecording(); ++i) {
      clock.advance(kFrameSeconds);
      platform.screen->deliverFrame(picture(i >= kWindowFrame, noise), kWidth, kHeight, clock.uptimeNs());
      if (engine.sessionWriter()->videoFrameCount() > i - 1) lastPictureMs = clock.uptime * 1000;
      platform.cursor->move(i, 2 * i, clock.uptime, clock.unix);
      // The click is made as the window appears.
      if (i == kWindowFrame) platform.input->click(80, 90, true, clock.uptime, clock.unix);
      QCoreApplication::sendPostedEvents();
    }
    switch (c.ending) {
      case Ending::stop:
        ASSERT_TRUE(engine.stopRecording());
        break;
      case Ending::stopWhilePaused:
        engine.pauseRecording();
        clock.advance(5);
        ASSERT_TRUE(engine.stopRecording());
        break;
      case Ending::killed:
        // The pointer moves on over a still screen, which sends no pictures; then the process
        // goes without a stop (dropping the engine leaves the folder as a kill would).
        for (int i = 0; i < 20; ++i) {
          clock.advance(0.1);
          platform.cursor->move(300, i, clock.uptime, clock.unix);
        }
        platform.cursor->flush();
        break;
      case Ending::diskFull:
        ASSERT_FALSE(state.isRecording()) << "the disk never filled";
        ASSERT_TRUE(test::processEventsUntil([&] { return !stops.empty(); }));
        break;
    }
  }
  if (c.ending == Ending::diskFull) fs::remove(filler);
  if (fs::exists(folder / "recording" / SessionWriter::inProgressFilename)) {
    const auto outcomes = recoverInterruptedSessions(home.inProgress());
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].recovered) << outcomes[0].error;
  }

  const fs::path dir = folder / "recording";
  const RecordingSession session = readRecordingSessionFile(dir / "metadata.json");
  ASSERT_EQ(session.sessions.size(), 1u);
  const SessionInfo& span = session.sessions[0];
  const std::vector<Picture> movie = readPictures(dir / SessionWriter::videoFilename);
  ASSERT_GT(movie.size(), static_cast<std::size_t>(kWindowFrame));
  const double movieEndMs = *firstPictureMs + movie.back().seconds * 1000;
  if (c.ending != Ending::diskFull) {
    EXPECT_NEAR(movieEndMs, *lastPictureMs, 1);
  }
  constexpr double kFrameMs = kFrameSeconds * 1000 + 1;  // one frame, and rounding to the movie's ticks
  EXPECT_NEAR(span.processTimeStartMs, *firstPictureMs, kFrameMs);
  EXPECT_NEAR(span.processTimeEndMs, movieEndMs, kFrameMs);
  EXPECT_NEAR(span.durationMs, span.processTimeEndMs - span.processTimeStartMs, 1e-6);
  // The wall clock goes with the same span: the stored start, not the time of finishing.
  EXPECT_NEAR(span.unixStartMs - span.processTimeStartMs, (clock.unix - clock.uptime) * 1000, 0.05);
  EXPECT_NEAR(span.unixEndMs - span.unixStartMs, span.durationMs, 1e-3);

  // The click, placed against the session's start, falls on the first red picture.
  const auto clicks = readTelemetryFile<MouseClickEvent>(dir / MouseClickEvent::fileName);
  ASSERT_EQ(clicks.size(), 1u);
  const double at = (clicks[0].processTimeMs - span.processTimeStartMs) / 1000;
  std::size_t shown = 0;  // the picture on screen at that moment
  while (shown + 1 < movie.size() && movie[shown + 1].seconds <= at + 1e-3) ++shown;
  EXPECT_TRUE(movie[shown].red) << "at " << at << " s";
  EXPECT_FALSE(movie[shown - 1].red) << "at " << at << " s";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingTimeBaseTest,
                         ::testing::Values(TimeBaseCase{"SlowTrackers", true, Ending::stop},
                                           TimeBaseCase{"StopWhilePaused", false, Ending::stopWhilePaused},
                                           TimeBaseCase{"KillTail", false, Ending::killed},
                                           TimeBaseCase{"DiskFullTail", true, Ending::diskFull}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
