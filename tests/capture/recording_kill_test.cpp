#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "capture/in_progress_marker.h"
#include "capture/recording_clock.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "capture_test_support.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Every complete line of a journal decodes; only a last line cut off by the kill may not.
template <class Event>
std::size_t checkJournal(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1, ++lines)
    EXPECT_NO_THROW(decodeTelemetry<Event>("[" + text.substr(start, end - start) + "]")) << file;
  return lines;
}

// Uptime in ms of the end of the last picture of a movie that began at `startMs`.
double lastPictureMs(const fs::path& file, double startMs, int& pictures) {
  auto reader = media::VideoReader::open(file);
  EXPECT_TRUE(reader) << reader.error().message;
  if (!reader) return 0;
  media::VideoFrame frame;
  double last = -1;
  pictures = 0;
  for (;;) {
    auto more = reader->read(frame);
    EXPECT_TRUE(more) << more.error().message;
    if (!more || !*more) break;
    last = frame.time.seconds();
    ++pictures;
  }
  return startMs + last * 1000.0;
}

// Uptime in ms at which the decodable sound of a file that began at `startMs` ends.
double soundEndMs(const fs::path& file, double startMs) {
  auto decoder = media::AudioDecoder::open(file, media::AudioFormat{48000, 2, media::SampleFormat::float32});
  EXPECT_TRUE(decoder) << decoder.error().message;
  if (!decoder) return 0;
  media::AudioBuffer buffer;
  std::int64_t frames = 0;
  for (;;) {
    auto more = decoder->read(buffer);
    EXPECT_TRUE(more) << more.error().message;
    if (!more || !*more) break;
    frames += buffer.frameCount;
  }
  return startMs + static_cast<double>(frames) * 1000.0 / 48000;
}

// Killed after about 3.3 s of recording, between two pointer hand-overs, at a normal and at
// a low frame rate: what a kill loses must not depend on how often pictures come.
class RecordingKillTest : public ::testing::TestWithParam<int> {};

TEST_P(RecordingKillTest, AKilledRecordingLosesAtMostItsLastSecondAndRecoveryMakesItOpenable) {
  const int fps = GetParam();
  const long killFrame = std::lround(fps * 3.3);
  test::ScopedDataHome home;  // the child inherits XDG_DATA_HOME
  QProcess child;
  child.setProgram(KORVANE_RECORDER_CHILD);
  child.setArguments({QString::number(fps)});
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start();
  ASSERT_TRUE(child.waitForStarted(10000));

  fs::path folder;
  bool midway = false;
  const std::string killLine = "frame " + std::to_string(killFrame);
  while (!midway) {
    if (!child.canReadLine()) {
      ASSERT_TRUE(child.waitForReadyRead(20000)) << "the child stopped talking";
    }
    while (child.canReadLine()) {
      const std::string line = child.readLine().trimmed().toStdString();
      if (line.rfind("folder ", 0) == 0) folder = line.substr(7);
      if (line == killLine) midway = true;
    }
  }
  const double killMs = static_cast<double>(uptimeNanoseconds()) / 1e6;
  ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
  ASSERT_TRUE(child.waitForFinished(10000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  // What the kill left: an unfinished folder whose telemetry parses.
  const fs::path dir = folder / "recording";
  ASSERT_TRUE(fs::exists(dir / SessionWriter::inProgressFilename));
  EXPECT_FALSE(fs::exists(dir / "metadata.json"));
  EXPECT_GT(checkJournal<MouseMoveEvent>(dir / "mousemoves-0.jsonl"), static_cast<std::size_t>(2 * fps));
  EXPECT_GT(checkJournal<MouseClickEvent>(dir / "mouseclicks-0.jsonl"),
            static_cast<std::size_t>(2 * fps / 3));
  checkJournal<KeystrokeEvent>(dir / "keystrokes-0.jsonl");
  const InProgressMarker marker = InProgressMarker::read(dir / SessionWriter::inProgressFilename);
  ASSERT_TRUE(marker.processTimeStartMs && marker.videoStartUptimeMs && marker.systemAudioStartUptimeMs &&
              marker.microphoneStartUptimeMs);

  // The channel files play up to at most a second before the kill.
  int pictures = 0;
  const double videoEnd =
      lastPictureMs(dir / SessionWriter::videoFilename, *marker.videoStartUptimeMs, pictures);
  const double systemAudioEnd =
      soundEndMs(dir / SessionWriter::systemAudioFilename, *marker.systemAudioStartUptimeMs);
  const double micEnd = soundEndMs(dir / SessionWriter::micFilename, *marker.microphoneStartUptimeMs);
  std::printf(
      "at %d fps the kill lost %.0f ms of video (%d pictures kept), %.0f ms of system audio, %.0f ms "
      "of microphone\n",
      fps, killMs - videoEnd, pictures, killMs - systemAudioEnd, killMs - micEnd);
  EXPECT_GE(videoEnd, killMs - 1000) << pictures << " pictures";
  EXPECT_GE(systemAudioEnd, killMs - 1000);
  EXPECT_GE(micEnd, killMs - 1000);

  // Recovery turns the folder into an openable recording.
  const auto outcomes = recoverInterruptedSessions(home.inProgress());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].recovered) << outcomes[0].error;
  EXPECT_EQ(outcomes[0].folder, folder);
  EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));
  // The channel files are ordinary files now, with all they held before.
  for (std::string_view name :
       {SessionWriter::videoFilename, SessionWriter::systemAudioFilename, SessionWriter::micFilename})
    EXPECT_TRUE(test::isOrdinaryWithHeaderFirst(dir / name)) << name << ": " << test::boxTypes(dir / name);
  int picturesAfter = 0;
  EXPECT_EQ(lastPictureMs(dir / SessionWriter::videoFilename, *marker.videoStartUptimeMs, picturesAfter),
            videoEnd);
  EXPECT_EQ(picturesAfter, pictures);
  EXPECT_NEAR(soundEndMs(dir / SessionWriter::systemAudioFilename, *marker.systemAudioStartUptimeMs),
              systemAudioEnd, 1.0);
  EXPECT_NEAR(soundEndMs(dir / SessionWriter::micFilename, *marker.microphoneStartUptimeMs), micEnd, 1.0);

  const RecordingSession session = readRecordingSessionFile(dir / "metadata.json");
  EXPECT_EQ(session.recorders.size(), 5u);
  const auto summary = readRecordingMetadata(dir / "metadata.json");
  ASSERT_TRUE(summary.uptime);
  // The session is the movie's span: its first picture to the end of its last (which lasts as
  // long as the one before it), whatever telemetry came later.
  EXPECT_NEAR(summary.uptime->startMs, *marker.videoStartUptimeMs, 1e-6);
  const auto movie = media::probe(dir / SessionWriter::videoFilename);
  ASSERT_TRUE(movie && movie->firstVideoTrack() && movie->firstVideoTrack()->duration);
  EXPECT_NEAR(summary.uptime->endMs,
              *marker.videoStartUptimeMs + movie->firstVideoTrack()->duration->seconds() * 1000.0, 1.0);
  EXPECT_GT(summary.uptime->endMs, videoEnd);
  EXPECT_GE(summary.uptime->endMs, killMs - 1000);
  ASSERT_TRUE(summary.displayBounds);
  EXPECT_EQ(summary.displayBounds->width, 1512);

  const auto moves = readTelemetryFile<MouseMoveEvent>(dir / "mousemoves-0.json");
  ASSERT_FALSE(moves.empty());
  EXPECT_GE(moves.back().processTimeMs, killMs - 1000 - 1000.0 / fps);
  const auto clicks = readTelemetryFile<MouseClickEvent>(dir / "mouseclicks-0.json");
  ASSERT_FALSE(clicks.empty());
  EXPECT_GE(clicks.back().processTimeMs, killMs - 1000);
  EXPECT_TRUE(readTelemetryFile<KeystrokeEvent>(dir / "keystrokes-0.json").empty());
  EXPECT_EQ(test::listTree(dir).count("mousemoves-0.jsonl"), 0u);
}

// A recording at 60 pictures a second whose encoder is held up on its first picture for a
// second (the picture's buffer takes that long to be given back), killed a second later. What
// only memory holds while the encoder is behind is bounded: of the pictures that came while it
// was held, the movie holds those within a quarter of a second of the first queued one and at
// most one more (a hand-over that waited for room); the rest were never read into memory or
// were refused. So the encoder catches up at once, and the kill loses no more than 0.8 s of
// picture. (A queue that only bounds its memory, a second of pictures, holds all of them.)
TEST(RecordingKillTest, AfterTheEncoderWasHeldUpAKillLosesAtMostFourFifthsOfASecondOfPicture) {
  test::ScopedDataHome home;
  QProcess child;
  child.setProgram(KORVANE_RECORDER_CHILD);
  constexpr int kHoldMs = 1000;
  child.setArguments({"60", "640", "360", QString::number(kHoldMs)});
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start();
  ASSERT_TRUE(child.waitForStarted(10000));

  const auto nowMs = [] { return static_cast<double>(uptimeNanoseconds()) / 1e6; };
  fs::path folder;
  double firstPictureMs = -1;
  while (firstPictureMs < 0 || nowMs() < firstPictureMs + kHoldMs + 1000) {
    if (!child.canReadLine()) {
      ASSERT_TRUE(child.waitForReadyRead(20000)) << "the child stopped talking";
    }
    while (child.canReadLine()) {
      const std::string line = child.readLine().trimmed().toStdString();
      if (line.rfind("folder ", 0) == 0) folder = line.substr(7);
      if (line == "frame 0") firstPictureMs = nowMs();
    }
  }
  const double killMs = nowMs();
  ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
  ASSERT_TRUE(child.waitForFinished(10000));

  const fs::path dir = folder / "recording";
  const InProgressMarker marker = InProgressMarker::read(dir / SessionWriter::inProgressFilename);
  ASSERT_TRUE(marker.videoStartUptimeMs);
  const auto outcomes = recoverInterruptedSessions(home.inProgress());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].recovered) << outcomes[0].error;

  auto reader = media::VideoReader::open(dir / SessionWriter::videoFilename);
  ASSERT_TRUE(reader) << reader.error().message;
  std::vector<double> times;  // seconds after the first picture
  media::VideoFrame frame;
  for (auto more = reader->read(frame); more && *more; more = reader->read(frame))
    times.push_back(frame.time.seconds());
  ASSERT_GE(times.size(), 2u);
  const double videoEnd = *marker.videoStartUptimeMs + times.back() * 1000.0;
  // Those that came while the encoder was held, beyond the quarter second after the first
  // queued one.
  const auto beyond = std::count_if(times.begin(), times.end(), [&](double t) {
    return t > times[1] + 0.25 + 1e-3 && t < kHoldMs / 1000.0;
  });
  std::printf(
      "%zu pictures kept, %td beyond the bound while the encoder was held, the last %.0f ms "
      "before the kill\n",
      times.size(), beyond, killMs - videoEnd);
  EXPECT_LE(beyond, 1);
  EXPECT_GE(videoEnd, killMs - 800);
}

INSTANTIATE_TEST_SUITE_P(FrameRates, RecordingKillTest, ::testing::Values(30, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "fps";
                         });

}  // namespace
}  // namespace korvane
