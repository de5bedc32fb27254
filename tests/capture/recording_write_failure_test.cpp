// A recording that can no longer be written stops at once and says why: a full disk, a
// folder or file removed under it, a folder that can no longer be written. What was written
// stays playable, and a folder whose finish failed can be recovered at once.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "capture/app_state.h"
#include "capture/disk_reserve.h"
#include "capture/recording_engine.h"
#include "capture/recording_error.h"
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

constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 120;

// Noise: it does not compress, so a small disk fills in seconds.
std::vector<std::uint8_t> noisePicture(std::mt19937& noise) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4, 255);
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    pixels[i] = pixels[i + 1] = pixels[i + 2] = static_cast<std::uint8_t>(noise());
  return pixels;
}

// The times of the pictures a movie plays, every one read without an error.
std::vector<double> playedPictures(const fs::path& movie) {
  std::vector<double> times;
  auto reader = media::VideoReader::open(movie);
  EXPECT_TRUE(reader) << reader.error().message;
  if (!reader) return times;
  media::VideoFrame frame;
  for (;;) {
    auto more = reader->read(frame);
    EXPECT_TRUE(more) << more.error().message;
    if (!more || !*more) break;
    times.push_back(frame.time.seconds());
  }
  return times;
}

class RecordingWriteFailureTest : public ::testing::Test {
 protected:
  RecordingWriteFailureTest() {
    FakeCapturePlatform::fillStandardContent(platform);
    state.setMicrophoneEnabled(false);
  }

  test::ScopedDataHome home;
  test::ManualClock clock;
  AppState state;
  FakeCapturePlatform platform;
};

TEST_F(RecordingWriteFailureTest, AFullDiskStopsTheRecordingWithinASecondAndItsMoviePlaysWithoutFreeSpace) {
  test::SmallFilesystem disk(home.path(), 3 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small filesystem here";
  // Three megabytes hold about a second of recording: a warning comes before the start.
  const std::optional<std::string> warning = RecordingEngine::lowDiskSpaceWarning();
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("The disk is almost full: there is room for about 00:0"), std::string::npos)
      << *warning;

  RecordingEngine engine(state, platform, clock);
  std::vector<RecordingEngine::StreamStop> stops;
  engine.onStreamStopped = [&](const RecordingEngine::StreamStop& stop) { stops.push_back(stop); };
  engine.startRecording();
  const fs::path reserve = *engine.sessionDirectory() / "recording" / DiskReserve::fileName;
  const std::uint64_t reserved = fs::file_size(reserve);
  const double start = clock.uptime;
  std::mt19937 noise(11);
  std::optional<double> filledAt;
  for (int i = 0; i < 3000 && state.isRecording(); ++i) {
    platform.screen->deliverFrame(noisePicture(noise), kPictureWidth, kPictureHeight, clock.uptimeNs());
    // Full: the room kept for the end of the recording was given back.
    if (!filledAt && (disk.freeBytes() < 4096 || !fs::exists(reserve))) filledAt = clock.uptime;
    QCoreApplication::sendPostedEvents();  // the engine hears of the failure through its event loop
    clock.advance(1.0 / 30);
  }
  ASSERT_TRUE(filledAt) << "the disk never filled";
  ASSERT_FALSE(state.isRecording()) << "still recording on a full disk";
  const double stoppedAt = clock.uptime;
  EXPECT_LE(stoppedAt - *filledAt, 1.0);
  ASSERT_TRUE(test::processEventsUntil([&] { return !stops.empty(); }));
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(stops[0].error, std::regex("The disk is full: recording stopped at 00:0[0-9]")))
      << stops[0].error;

  // With the disk still full, the movie plays to its last whole fragment: nothing needed
  // room to make it so.
  const fs::path movie = *engine.sessionDirectory() / "recording" / SessionWriter::videoFilename;
  const std::vector<double> times = playedPictures(movie);
  ASSERT_FALSE(times.empty());
  EXPECT_GE(start + times.back(), *filledAt - 1.0);
  // The disk stays full but for the unfinished fragment cut off the end (at most a fragment
  // at the capped bit rate) and what was left of the reserve.
  EXPECT_LE(disk.freeBytes(),
            reserved + (64u << 10) +
                static_cast<std::uint64_t>(SessionWriter::kBytesPerSecond * SessionWriter::kFragmentSeconds));
}

// The room kept at the start is given back when the disk fills: the write that found it full
// goes on, what was queued when the recording stopped is written, and the movie ends with the
// last pictures before the stop (a fragment was lost, half a second, without the reserve).
// The reserve goes with the finish; recovery removes one that a killed recording left.
TEST_F(RecordingWriteFailureTest, AFullDiskLosesAtMostHalfASecondBeforeTheStop) {
  test::SmallFilesystem disk(home.path(), 24 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small filesystem here";
  RecordingEngine engine(state, platform, clock);
  engine.startRecording();
  const fs::path recording = *engine.sessionDirectory() / "recording";
  EXPECT_TRUE(fs::is_regular_file(recording / DiskReserve::fileName));
  const double start = clock.uptime;
  std::mt19937 noise(12);
  double lastPicture = start;
  for (int i = 0; i < 30000 && state.isRecording(); ++i) {
    platform.screen->deliverFrame(noisePicture(noise), kPictureWidth, kPictureHeight, clock.uptimeNs());
    lastPicture = clock.uptime;
    // Every picture is taken before the next comes (none is dropped for a busy encoder).
    if (const auto writer = engine.sessionWriter()) writer->waitUntilWritten();
    QCoreApplication::sendPostedEvents();  // the engine hears of the full disk through its event loop
    clock.advance(1.0 / 30);
  }
  ASSERT_FALSE(state.isRecording()) << "the disk never filled";
  ASSERT_TRUE(test::processEventsUntil([&] { return !state.isFinishing(); }));
  ASSERT_TRUE(engine.sessionDirectory());
  const fs::path finished = *engine.sessionDirectory() / "recording";
  const std::vector<double> times = playedPictures(finished / SessionWriter::videoFilename);
  ASSERT_FALSE(times.empty());
  std::printf("the movie ends %.2f s before the last picture handed over\n",
              lastPicture - (start + times.back()));
  EXPECT_LE(lastPicture - (start + times.back()), 0.25)
      << "the movie ends at " << times.back() << " s, the last picture came at " << lastPicture - start
      << " s";
  EXPECT_FALSE(fs::exists(finished / DiskReserve::fileName));
}

TEST_F(RecordingWriteFailureTest, LowSpaceIsWarnedOfBelowAboutTwoMinutes) {
  const auto perSecond = static_cast<std::uint64_t>(SessionWriter::kBytesPerSecond);
  EXPECT_FALSE(RecordingEngine::lowDiskSpaceWarning(perSecond * 121));
  EXPECT_EQ(RecordingEngine::lowDiskSpaceWarning(perSecond * 119),
            "The disk is almost full: there is room for about 01:59 of recording");
  EXPECT_EQ(RecordingEngine::lowDiskSpaceWarning(0),
            "The disk is almost full: there is room for about 00:00 of recording");
}

struct FolderDamage {
  const char* name;
  std::function<void(const fs::path& recordingDir)> damage;
  const char* message;  // how the stop message begins
};

void PrintTo(const FolderDamage& d, std::ostream* os) {
  *os << d.name;
}

class RecordingFolderDamageTest : public RecordingWriteFailureTest,
                                  public ::testing::WithParamInterface<FolderDamage> {};

// Checked once a second: the recording stops with a clear message instead of running on
// into files nobody will find.
TEST_P(RecordingFolderDamageTest, StopsTheRecordingWithAClearMessage) {
  RecordingEngine engine(state, platform, clock);
  std::vector<RecordingEngine::StreamStop> stops;
  engine.onStreamStopped = [&](const RecordingEngine::StreamStop& stop) { stops.push_back(stop); };
  engine.startRecording();
  const auto grey = test::solidPicture(64, 48, 90, 90, 90);
  for (int i = 0; i < 45; ++i) {
    platform.screen->deliverFrame(grey, 64, 48, clock.uptimeNs());
    clock.advance(1.0 / 30);
  }
  GetParam().damage(engine.sessionWriter()->recordingDir());
  // The folder is checked once a second (a late timer on a loaded machine can make that
  // several): the recording stops by itself, long before it would end.
  ASSERT_TRUE(test::processEventsUntil([&] { return !stops.empty(); }, 30));
  EXPECT_FALSE(state.isRecording());
  ASSERT_TRUE(test::processEventsUntil([&] { return !state.isFinishing(); }));
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].error.rfind(GetParam().message, 0), 0u) << stops[0].error;
  EXPECT_NE(stops[0].error.find(": recording stopped at 00:01"), std::string::npos) << stops[0].error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingFolderDamageTest,
    ::testing::Values(
        FolderDamage{"FolderRemoved", [](const fs::path& dir) { fs::remove_all(dir.parent_path()); },
                     "The recording folder was removed"},
        FolderDamage{"MovieRemoved",
                     [](const fs::path& dir) { fs::remove(dir / SessionWriter::videoFilename); },
                     "The file channel-2-display-0.mov of the recording was removed"},
        FolderDamage{"FolderNotWritable",
                     [](const fs::path& dir) {
                       // The marker is replaced through a rename, which a folder in its place refuses.
                       fs::remove(dir / SessionWriter::inProgressFilename);
                       fs::create_directories(dir / SessionWriter::inProgressFilename / "in-the-way");
                     },
                     "The recording folder can no longer be written"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed stop lets go of the folder: recovery finishes it at once, in the same process,
// while the engine (and its writer) are still there.
TEST_F(RecordingWriteFailureTest, AFolderWhoseFinishFailedIsRecoveredInTheSameProcess) {
  RecordingEngine engine(state, platform, clock);
  engine.startRecording();
  const auto grey = test::solidPicture(64, 48, 90, 90, 90);
  for (int i = 0; i < 30; ++i) {
    platform.screen->deliverFrame(grey, 64, 48, clock.uptimeNs());
    platform.input->click(5, 5, i % 2 == 0, clock.uptime, clock.unix);
    clock.advance(1.0 / 30);
  }
  const fs::path dir = engine.sessionWriter()->recordingDir();
  fs::create_directory(dir / "metadata.json");  // metadata.json cannot be written
  EXPECT_THROW(engine.stopRecording(), RecordingError);
  ASSERT_TRUE(engine.sessionWriter());
  ASSERT_TRUE(fs::exists(dir / SessionWriter::inProgressFilename));

  fs::remove(dir / "metadata.json");
  const auto outcomes = recoverInterruptedSessions(home.inProgress());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].recovered) << outcomes[0].error;
  const RecordingSession session = readRecordingSessionFile(dir / "metadata.json");
  EXPECT_EQ(session.state, "recovered");
  EXPECT_EQ(readTelemetryFile<MouseClickEvent>(dir / "mouseclicks-0.json").size(), 30u);
  EXPECT_EQ(test::pictureCount(dir / SessionWriter::videoFilename), 30);
  EXPECT_FALSE(fs::exists(dir / "mouseclicks-0.jsonl"));

  // A retry of the finish now finds the folder recovered, and says so.
  try {
    engine.sessionWriter()->finalize(1000, 0, 1000);
    FAIL() << "a recovered folder was finished again";
  } catch (const RecordingError& e) {
    EXPECT_NE(std::string(e.what()).find("recovered"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace korvane
