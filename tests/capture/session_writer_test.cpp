#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "capture/app_state.h"
#include "capture/cursor_data.h"
#include "capture/recording_engine.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "capture_test_support.h"
#include "fake_capture.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Type = RecorderChannel::ChannelType;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<float> tone(int frames, int channels, int rate, double frequency, std::int64_t firstFrame) {
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(i) * channels + c] =
          0.3f *
          static_cast<float>(std::sin(2 * M_PI * frequency * static_cast<double>(firstFrame + i) / rate));
  return samples;
}

TEST(SessionWriterLayoutTest, ARecordingWithEverySourceLeavesExactlyTheFolderLayout) {
  test::ScopedDataHome home;
  test::ManualClock clock;
  AppState state;
  test::FakeCapturePlatform platform;
  test::FakeCapturePlatform::fillStandardContent(platform);
  RecordingEngine engine(state, platform, clock);
  engine.startRecording();

  const auto picture = test::solidPicture(64, 48, 30, 60, 90);
  for (int i = 0; i < 20; ++i) {
    platform.screen->deliverFrame(picture, 64, 48, clock.uptimeNs());
    platform.screen->deliverAudio(tone(4800, 2, 48000, 440, i * 4800), clock.uptimeNs());
    platform.microphone->deliver(tone(4410, 1, 44100, 220, i * 4410), 44100, clock.uptimeNs());
    platform.cursor->move(10.5 * i, -20, clock.uptime, clock.unix);
    if (i % 4 == 0) platform.input->click(10.5 * i, -20, i % 8 == 0, clock.uptime, clock.unix);
    if (i % 5 == 0) platform.input->key(std::string(1, static_cast<char>('a' + i)), clock.uptime, clock.unix);
    if (i == 10) platform.cursor->flush();
    clock.advance(0.1);
  }
  const auto writer = engine.sessionWriter();
  const auto folder = engine.stopRecording();
  ASSERT_TRUE(folder);
  const fs::path dir = *folder / "recording";

  EXPECT_EQ(test::listTree(*folder),
            (std::set<std::string>{
                "recording/", "recording/channel-1-system-audio-0.m4a", "recording/channel-2-display-0.mov",
                "recording/channel-3-microphone-0.m4a", "recording/cursors/", "recording/cursors/arrow.png",
                "recording/cursors/iBeam.png", "recording/cursors.json", "recording/keystrokes-0.json",
                "recording/metadata.json", "recording/mouseclicks-0.json", "recording/mousemoves-0.json"}));
  // Keystrokes are private: folders 0700, files 0600.
  for (const fs::path& d : {*folder, dir, dir / "cursors"}) EXPECT_EQ(test::permissions(d), 0700u) << d;
  for (const auto& rel : test::listTree(*folder))
    if (rel.back() != '/') {
      EXPECT_EQ(test::permissions(*folder / rel), 0600u) << rel;
    }

  const RecordingSession session = readRecordingSessionFile(dir / "metadata.json");
  EXPECT_EQ(session.logFilename, "recording.log");
  EXPECT_EQ(session.recorderVersion, "0.1.0");
  EXPECT_EQ(session.state, "complete");
  ASSERT_EQ(session.recorders.size(), 5u);
  const std::vector<std::pair<std::string, Type>> recorders = {{"channel-0-cursor", Type::cursor},
                                                               {"channel-0-input", Type::input},
                                                               {"channel-1-system-audio", Type::systemAudio},
                                                               {"channel-2-display", Type::display},
                                                               {"channel-3-microphone", Type::microphone}};
  for (std::size_t i = 0; i < recorders.size(); ++i) {
    EXPECT_EQ(session.recorders[i].id, recorders[i].first);
    EXPECT_EQ(session.recorders[i].type, recorders[i].second);
  }
  ASSERT_EQ(session.recorders[1].configuration.size(), 1u);
  EXPECT_EQ(session.recorders[1].configuration[0].first, "captureKeyStrokes");
  EXPECT_EQ(session.recorders[1].configuration[0].second, AnyCodableValue::ofBool(true));
  ASSERT_EQ(session.recorders[3].sessions.size(), 1u);
  const ChannelSession& display = session.recorders[3].sessions[0];
  EXPECT_EQ(display.bounds, (DisplayBounds{0, 0, 1512, 982}));
  EXPECT_EQ(display.outputFilename, "");
  EXPECT_EQ(display.durationMs, 0);
  EXPECT_FALSE(display.displayRefreshRate);
  EXPECT_FALSE(display.recordingScale);
  for (std::size_t i : {0u, 1u, 2u, 4u}) EXPECT_TRUE(session.recorders[i].sessions.empty());
  ASSERT_EQ(session.sessions.size(), 1u);
  EXPECT_NEAR(session.sessions[0].durationMs, 2000, 100);  // the movie's, within a frame

  EXPECT_EQ(readTelemetryFile<MouseMoveEvent>(dir / "mousemoves-0.json"), writer->mouseMoves());
  EXPECT_EQ(writer->mouseMoves().size(), 20u);
  EXPECT_EQ(readTelemetryFile<MouseClickEvent>(dir / "mouseclicks-0.json"), writer->mouseClicks());
  EXPECT_EQ(writer->mouseClicks().size(), 5u);
  EXPECT_EQ(readTelemetryFile<KeystrokeEvent>(dir / "keystrokes-0.json"), writer->keystrokes());
  EXPECT_EQ(writer->keystrokes().size(), 4u);
  const auto cursors = decodeCursorInfos(readText(dir / "cursors.json"));
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(cursors[0], (CursorInfo{"arrow", {4, 2}, {24, 24}, true}));
  EXPECT_EQ(cursors[1].id, "iBeam");
  // Compact, keys sorted, whole numbers without a fraction.
  EXPECT_EQ(readText(dir / "cursors.json").substr(0, 39), R"([{"hotSpot":{"x":4,"y":2},"id":"arrow",)");

  auto video = media::probe(dir / "channel-2-display-0.mov");
  ASSERT_TRUE(video) << video.error().message;
  ASSERT_TRUE(video->hasVideo());
  EXPECT_FALSE(video->hasAudio());
  EXPECT_EQ(video->firstVideoTrack()->codec, "h264");
  EXPECT_EQ(video->firstVideoTrack()->width, 64);
  auto system = media::probe(dir / "channel-1-system-audio-0.m4a");
  ASSERT_TRUE(system && system->hasAudio());
  EXPECT_EQ(system->firstAudioTrack()->codec, "aac");
  EXPECT_EQ(system->firstAudioTrack()->sampleRate, 48000);
  EXPECT_EQ(system->firstAudioTrack()->channels, 2);
  auto mic = media::probe(dir / "channel-3-microphone-0.m4a");
  ASSERT_TRUE(mic && mic->hasAudio());
  EXPECT_EQ(mic->firstAudioTrack()->sampleRate, 44100);
  EXPECT_EQ(mic->firstAudioTrack()->channels, 1);
  ASSERT_TRUE(mic->duration);
  EXPECT_NEAR(mic->duration->seconds(), 2.0, 0.1);
  // Written in fragments, finished as ordinary files with the movie header first.
  for (std::string_view name :
       {SessionWriter::videoFilename, SessionWriter::systemAudioFilename, SessionWriter::micFilename})
    EXPECT_TRUE(test::isOrdinaryWithHeaderFirst(dir / name)) << name << ": " << test::boxTypes(dir / name);
  EXPECT_EQ(test::pictureCount(dir / SessionWriter::videoFilename), 20);
}

class SessionWriterTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  test::ManualClock clock;
  fs::path session = temp / "recording-2026-03-07_09-05-41";
};

TEST_F(SessionWriterTest, AnOddFirstFrameGivesAnEvenMovieAndTinyFramesAreSkipped) {
  {
    SessionWriter writer(session, clock);
    const auto tiny = test::solidPicture(1, 1, 0, 0, 0);
    writer.display().writeVideoSample(media::ImageView::bgra(tiny.data(), 1, 1, 4), clock.uptimeNs());
    EXPECT_FALSE(writer.videoStarted());
    const auto odd = test::solidPicture(1441, 901, 0, 0, 0);
    writer.display().writeVideoSample(media::ImageView::bgra(odd.data(), 1441, 901, 1441 * 4),
                                      clock.uptimeNs());
    // A later picture of another size is cropped or padded to the movie's size.
    const auto smaller = test::solidPicture(800, 600, 0, 0, 0);
    writer.display().writeVideoSample(media::ImageView::bgra(smaller.data(), 800, 600, 800 * 4),
                                      clock.uptimeNs() + 50'000'000);
    writer.waitUntilWritten();
    EXPECT_EQ(writer.videoFrameCount(), 2);
    writer.finalize(100, 0, 100);
  }
  auto info = media::probe(session / "recording" / SessionWriter::videoFilename);
  ASSERT_TRUE(info && info->hasVideo());
  EXPECT_EQ(info->firstVideoTrack()->width, 1440);
  EXPECT_EQ(info->firstVideoTrack()->height, 900);
}

TEST_F(SessionWriterTest, ARecordingWithoutFramesOrSoundStillGetsEveryTelemetryFileAndMetadata) {
  SessionWriter writer(session, clock);
  const MouseMoveEvent bad{NAN, 1, 2, 3};
  writer.appendMouseMoves(std::vector<MouseMoveEvent>{bad});  // refused, so the file stays writable
  writer.finalize(1500, 10000, 11500);
  const fs::path dir = session / "recording";
  for (const char* name : {"mousemoves-0.json", "mouseclicks-0.json", "keystrokes-0.json", "cursors.json"})
    EXPECT_EQ(readText(dir / name), "[]") << name;
  EXPECT_FALSE(fs::exists(dir / SessionWriter::videoFilename));
  EXPECT_FALSE(fs::exists(dir / SessionWriter::systemAudioFilename));
  EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));
  const RecordingSession metadata = readRecordingSessionFile(dir / "metadata.json");
  ASSERT_EQ(metadata.recorders.size(), 2u);
  EXPECT_EQ(metadata.recorders[0].id, "channel-0-cursor");
  EXPECT_EQ(metadata.recorders[1].id, "channel-0-input");
  EXPECT_EQ(metadata.sessions[0].processTimeStartMs, 10000);
  EXPECT_EQ(metadata.sessions[0].processTimeEndMs, 11500);
  // Without a stored start, the wall clock of the writer's making stands in for it.
  EXPECT_NEAR(metadata.sessions[0].unixStartMs, (clock.unix - clock.uptime) * 1000 + 10000, 1e-3);
  EXPECT_NEAR(metadata.sessions[0].unixEndMs, metadata.sessions[0].unixStartMs + 1500, 1e-3);
}

TEST_F(SessionWriterTest, ZeroBoundsGiveADisplayEntryWithoutSessions) {
  SessionWriter writer(session, clock);
  const auto picture = test::solidPicture(8, 8, 0, 0, 0);
  writer.display().writeVideoSample(media::ImageView::bgra(picture.data(), 8, 8, 32), clock.uptimeNs());
  writer.finalize(10, 0, 10);
  const RecordingSession metadata = readRecordingSessionFile(session / "recording" / "metadata.json");
  ASSERT_EQ(metadata.recorders.size(), 3u);
  EXPECT_EQ(metadata.recorders[2].id, "channel-2-display");
  EXPECT_TRUE(metadata.recorders[2].sessions.empty());
}

// metadata.json tells how many pictures the display movie holds and how many it left out: the
// ticks its source let pass once the movie began (five here; those before its first picture
// are none of its), and the pictures its encoder queue refused: none with the queue a
// recording has, and every one refused by a queue of one picture that makes the source wait
// for nothing (pictures come until one is refused, so the encoder's speed does not matter).
// Each picture handed over is either in the movie or counted.
TEST_F(SessionWriterTest, PicturesLeftOutAreCountedInTheMetadata) {
  for (const bool tinyQueue : {false, true}) {
    SCOPED_TRACE(tinyQueue ? "a queue of one picture" : "the recording's queue");
    const fs::path folder = temp / (tinyQueue ? "tiny" : "usual");
    std::int64_t handedOver = 0;
    std::int64_t written = 0;
    {
      SessionWriter writer(folder, clock);
      if (tinyQueue) writer.setVideoQueue({1, std::chrono::milliseconds(0), {}});
      const auto picture = test::solidPicture(320, 240, 40, 80, 120);
      const auto refused = [&] { return writer.videoQueueStatistics().droppedFull > 0; };
      writer.display().notePicturesMissed(2);
      while (handedOver < (tinyQueue ? 5000 : 3) && !(tinyQueue && refused())) {
        clock.advance(1.0 / 60);
        writer.display().writeVideoSample(media::ImageView::bgra(picture.data(), 320, 240, 320 * 4),
                                          clock.uptimeNs());
        if (handedOver++ == 0) writer.display().notePicturesMissed(5);
      }
      ASSERT_EQ(refused(), tinyQueue);
      writer.waitUntilWritten();
      written = writer.videoFrameCount();
      EXPECT_EQ(writer.leftOutPictures(), (LeftOutPictures{5 + handedOver - written, 5 + handedOver}));
      writer.finalize(1000, 0, clock.uptime * 1000);
    }
    EXPECT_EQ(test::pictureCount(folder / "recording" / SessionWriter::videoFilename), written);
    const RecordingSession metadata = readRecordingSessionFile(folder / "recording" / "metadata.json");
    ASSERT_EQ(metadata.recorders.size(), 3u);
    ASSERT_EQ(metadata.recorders[2].type, Type::display);
    EXPECT_EQ(metadata.recorders[2].configuration,
              (AnyCodableValue::Dictionary{{"recordedFrames", AnyCodableValue::ofInt(written)},
                                           {"missedFrames", AnyCodableValue::ofInt(5)},
                                           {"droppedFrames", AnyCodableValue::ofInt(handedOver - written)}}));
    if (tinyQueue) {
      EXPECT_GT(handedOver - written, 0);
    }
  }
}

TEST_F(SessionWriterTest, TheSameCursorTwiceReplacesItsImageAndKeepsOneRecord) {
  SessionWriter writer(session, clock);
  const std::uint8_t first[] = {1, 2, 3};
  const std::uint8_t second[] = {4, 5};
  writer.writeCursorImage("arrow", first, CursorInfo{"arrow", {1, 1}, {16, 16}, true});
  writer.writeCursorImage("pointingHand", first, CursorInfo{"pointingHand", {5, 0}, {16, 16}, true});
  writer.writeCursorImage("arrow", second, CursorInfo{"arrow", {9, 9}, {32, 32}, true});
  // A name that would leave the cursors folder is refused.
  writer.writeCursorImage("../escape", first, CursorInfo{"../escape", {0, 0}, {1, 1}, true});
  const fs::path dir = session / "recording";
  EXPECT_EQ(readText(dir / "cursors" / "arrow.png"), std::string("\4\5", 2));
  EXPECT_FALSE(fs::exists(dir / "escape.png"));
  // cursors.json follows as the cursors come, so a kill never leaves it behind.
  const auto saved = decodeCursorInfos(readText(dir / "cursors.json"));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], (CursorInfo{"arrow", {1, 1}, {16, 16}, true}));
  EXPECT_EQ(saved[1].id, "pointingHand");
}

TEST_F(SessionWriterTest, RecoveryFinishesAnInterruptedFolderFromItsJournals) {
  const fs::path root = temp.path();
  {
    SessionWriter writer(session, clock);
    writer.setDisplayBounds(RectD{-1920, 0, 1920, 1080});
    writer.markRecordingStarted(clock.uptime * 1000, clock.unix * 1000);
    const auto picture = test::solidPicture(32, 32, 0, 200, 0);
    for (int i = 0; i < 10; ++i) {
      writer.display().writeVideoSample(media::ImageView::bgra(picture.data(), 32, 32, 128),
                                        clock.uptimeNs());
      writer.appendMouseMoves(
          std::vector<MouseMoveEvent>{{clock.uptime * 1000, clock.unix * 1000, -5.0 * i, 7}});
      MouseClickEvent click;
      click.button = "right";
      click.cursorId = "arrow";
      click.processTimeMs = clock.uptime * 1000;
      writer.appendMouseClick(click);
      writer.waitUntilWritten();
      clock.advance(0.1);
    }
    // A live recording is never offered for recovery.
    EXPECT_TRUE(findInterruptedSessions(root).empty());
    EXPECT_THROW(recoverSession(session, clock), std::runtime_error);
  }  // dropped without finalize, as by a crash
  // The kill cut the last record in half.
  std::ofstream(session / "recording" / "mouseclicks-0.jsonl", std::ios::app)
      << R"({"activeModifiers":[],"but)";

  ASSERT_EQ(findInterruptedSessions(root), std::vector<fs::path>{session});
  recoverSession(session, clock);

  const fs::path dir = session / "recording";
  EXPECT_EQ(readTelemetryFile<MouseMoveEvent>(dir / "mousemoves-0.json").size(), 10u);
  const auto clicks = readTelemetryFile<MouseClickEvent>(dir / "mouseclicks-0.json");
  ASSERT_EQ(clicks.size(), 10u);
  EXPECT_EQ(clicks.back().button, "right");
  EXPECT_EQ(readTelemetryFile<KeystrokeEvent>(dir / "keystrokes-0.json").size(), 0u);
  EXPECT_EQ(test::permissions(dir / "keystrokes-0.json"), 0600u);

  const RecordingSession metadata = readRecordingSessionFile(dir / "metadata.json");
  EXPECT_EQ(metadata.state, "recovered");
  ASSERT_EQ(metadata.recorders.size(), 3u);
  EXPECT_EQ(metadata.recorders[2].id, "channel-2-display");
  ASSERT_EQ(metadata.recorders[2].sessions.size(), 1u);
  EXPECT_EQ(metadata.recorders[2].sessions[0].bounds, (DisplayBounds{-1920, 0, 1920, 1080}));
  const SessionInfo& info = metadata.sessions.at(0);
  EXPECT_NEAR(info.processTimeStartMs, 5000 * 1000, 1e-6);
  EXPECT_GE(info.processTimeEndMs, 5000 * 1000 + 900);  // reaches the last record
  EXPECT_NEAR(info.unixStartMs, 1'772'874'341.0 * 1000, 1e-3);
  EXPECT_NEAR(info.durationMs, info.processTimeEndMs - info.processTimeStartMs, 1e-6);

  EXPECT_EQ(test::listTree(dir).count("mouseclicks-0.jsonl"), 0u);
  EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));
  EXPECT_TRUE(test::isOrdinaryWithHeaderFirst(dir / SessionWriter::videoFilename));
  EXPECT_EQ(test::pictureCount(dir / SessionWriter::videoFilename), 10);
  EXPECT_TRUE(findInterruptedSessions(root).empty());
  EXPECT_THROW(recoverSession(session, clock), std::runtime_error);
}

TEST_F(SessionWriterTest, AChannelFileThatCannotBeMadeOrdinaryStaysFragmentedWithAWarning) {
  SessionWriter writer(session, clock);
  const auto picture = test::solidPicture(32, 32, 200, 0, 0);
  for (int i = 0; i < 5; ++i) {
    writer.display().writeVideoSample(media::ImageView::bgra(picture.data(), 32, 32, 128), clock.uptimeNs());
    clock.advance(0.1);
  }
  const fs::path dir = session / "recording";
  // Stands for a full disk: the ordinary copy cannot be written.
  fs::create_directories(dir / ".channel-2-display-0.finishing.mov" / "in-the-way");
  EXPECT_NO_THROW(writer.finalize(500, 0, 500));

  ASSERT_EQ(writer.finishWarnings().size(), 1u);
  EXPECT_EQ(writer.finishWarnings()[0].rfind("display video kept as a fragmented file: ", 0), 0u)
      << writer.finishWarnings()[0];
  EXPECT_FALSE(test::isOrdinaryWithHeaderFirst(dir / SessionWriter::videoFilename));
  EXPECT_EQ(test::pictureCount(dir / SessionWriter::videoFilename), 5);  // nothing lost
  EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));
  EXPECT_EQ(readRecordingSessionFile(dir / "metadata.json").state, "complete");
}

// A finish stopped part-way leaves the folder unfinished: what is done stays done, recovery
// would finish it, and a later finish completes it. Progress rises with each step up to 1.
TEST_F(SessionWriterTest, AFinishStoppedPartWayLeavesTheFolderUnfinishedAndCanBeCompleted) {
  SessionWriter writer(session, clock);
  const auto picture = test::solidPicture(32, 32, 0, 0, 200);
  const std::vector<float> stereo(4800 * 2, 0.25f);
  for (int i = 0; i < 5; ++i) {
    writer.display().writeVideoSample(media::ImageView::bgra(picture.data(), 32, 32, 128), clock.uptimeNs());
    writer.systemAudio().writeAudioSample(CapturedAudio{stereo, 48000, 2, clock.uptimeNs()});
    writer.appendMouseMoves(std::vector<MouseMoveEvent>{{clock.uptime * 1000, clock.unix * 1000, 1, 2}});
    writer.waitUntilWritten();
    clock.advance(0.1);
  }
  const fs::path dir = session / "recording";
  for (const int stopAfter : {0, 2, 5}) {
    std::vector<double> progress;
    SessionWriter::FinishControl control;
    control.progress = [&](double fraction) { progress.push_back(fraction); };
    control.stopRequested = [&] { return static_cast<int>(progress.size()) >= stopAfter; };
    EXPECT_THROW(writer.finalize(500, 0, 500, control), SessionWriter::FinishCancelled) << stopAfter;
    EXPECT_EQ(static_cast<int>(progress.size()), stopAfter);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(fs::exists(dir / SessionWriter::inProgressFilename)) << stopAfter;
    EXPECT_TRUE(fs::exists(dir / telemetryJournalName(MouseMoveEvent::fileName))) << stopAfter;
    EXPECT_FALSE(fs::exists(dir / "metadata.json")) << stopAfter;
  }
  EXPECT_TRUE(
      test::isOrdinaryWithHeaderFirst(dir / SessionWriter::videoFilename));  // done in the first tries

  std::vector<double> progress;
  SessionWriter::FinishControl control;
  control.progress = [&](double fraction) { progress.push_back(fraction); };
  writer.finalize(500, 0, 500, control);
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));
  EXPECT_EQ(readRecordingSessionFile(dir / "metadata.json").state, "complete");
  EXPECT_EQ(test::pictureCount(dir / SessionWriter::videoFilename), 5);
  EXPECT_EQ(readTelemetryFile<MouseMoveEvent>(dir / "mousemoves-0.json").size(), 5u);
}

// Every picture of a movie.
std::vector<media::VideoFrame> framesOf(const fs::path& movie) {
  std::vector<media::VideoFrame> frames;
  auto reader = media::VideoReader::open(movie);
  if (!reader) return frames;
  media::VideoFrame frame;
  for (auto more = reader->read(frame); more && *more; more = reader->read(frame)) frames.push_back(frame);
  return frames;
}

// The blue, green and red bytes at (x, y) are near these (H.264 is lossy).
bool showsColour(const media::VideoFrame& frame, int x, int y, int blue, int green, int red) {
  const std::uint8_t* p = frame.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
  return std::abs(p[0] - blue) <= 12 && std::abs(p[1] - green) <= 12 && std::abs(p[2] - red) <= 12;
}

// A picture handed over with its buffer is encoded from that buffer, which the writer keeps
// until then although the source has let go of it, and gives back afterwards.
TEST_F(SessionWriterTest, PicturesHandedOverWithTheirBuffersAreEncodedFromThemAndGivenBack) {
  SessionWriter writer(session, clock);
  std::vector<std::weak_ptr<const void>> buffers;
  auto handOver = [&](int width, int height, std::uint8_t blue, std::uint8_t red) {
    auto pixels =
        std::make_shared<const std::vector<std::uint8_t>>(test::solidPicture(width, height, blue, 0, red));
    buffers.push_back(pixels);
    const media::ImageView image = media::ImageView::bgra(pixels->data(), width, height, width * 4);
    writer.display().writeVideoSample(SharedPicture{image, std::move(pixels)}, clock.uptimeNs());
  };
  handOver(64, 48, 0, 220);  // fixes the movie's size
  clock.advance(0.1);
  handOver(81, 61, 220, 0);  // larger: cropped
  handOver(81, 61, 0, 0);    // no later than the previous one: dropped, its buffer back at once
  EXPECT_TRUE(buffers.back().expired());
  clock.advance(0.1);
  handOver(32, 24, 220, 220);  // smaller: padded with black
  writer.waitUntilWritten();
  for (const auto& buffer : buffers) EXPECT_TRUE(buffer.expired());
  EXPECT_EQ(writer.videoFrameCount(), 3);
  writer.finalize(300, 0, 300);

  const auto frames = framesOf(session / "recording" / SessionWriter::videoFilename);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].width, 64);
  EXPECT_TRUE(showsColour(frames[0], 32, 24, 0, 0, 220));
  EXPECT_TRUE(showsColour(frames[1], 60, 44, 220, 0, 0));
  EXPECT_TRUE(showsColour(frames[2], 10, 10, 220, 0, 220));
  EXPECT_TRUE(showsColour(frames[2], 50, 40, 0, 0, 0));
}

// On the machine's clock, while the encoder is behind, the display's queue holds at most a
// quarter second of pictures: a picture further than that after the oldest queued one finds the
// queue full, so that what only memory holds stays bounded. The encoder is held on its first
// picture (whose buffer it cannot give back until the test lets it) while a second of pictures
// comes, one every 20 ms, to a queue that lets its source wait for nothing: the 13 within a
// quarter second of the first queued one are kept and encoded once the encoder goes on, and
// metadata.json counts the 37 refused.
TEST_F(SessionWriterTest, WhileTheEncoderIsBehindTheQueueHoldsAQuarterSecondOfPictures) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;  // the encoder is in the first picture's buffer release
    bool open = false;
  } gate;
  constexpr int kWidth = 320, kHeight = 240, kLater = 50;
  constexpr std::int64_t kStepNs = 20'000'000;
  const std::int64_t base = uptimeNanoseconds();
  {
    SessionWriter writer(session);  // the machine's clock
    writer.setVideoQueue({0, std::chrono::milliseconds(0), {}});
    struct Opener {
      Gate& gate;
      ~Opener() {  // before the writer waits for its encoder, whatever the test found
        {
          std::lock_guard lock(gate.mutex);
          gate.open = true;
        }
        gate.changed.notify_all();
      }
    } opener{gate};

    auto first = std::make_shared<std::vector<std::uint8_t>>(test::solidPicture(kWidth, kHeight, 0, 0, 220));
    const media::ImageView firstImage = media::ImageView::bgra(first->data(), kWidth, kHeight, kWidth * 4);
    std::shared_ptr<const void> storage(first->data(), [first, &gate](const void*) {
      std::unique_lock lock(gate.mutex);
      gate.holding = true;
      gate.changed.notify_all();
      gate.changed.wait(lock, [&] { return gate.open; });
    });
    first.reset();
    writer.display().writeVideoSample(SharedPicture{firstImage, std::move(storage)}, base);
    {
      std::unique_lock lock(gate.mutex);
      ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::minutes(2), [&] { return gate.holding; }))
          << "the encoder never took the first picture";
    }

    const auto picture = test::solidPicture(kWidth, kHeight, 220, 0, 0);
    for (int i = 1; i <= kLater; ++i)
      writer.display().writeVideoSample(media::ImageView::bgra(picture.data(), kWidth, kHeight, kWidth * 4),
                                        base + i * kStepNs);
    // The first queued and the 12 after it (0.24 s on; the 13th is 0.26 s on).
    EXPECT_EQ(writer.videoQueueStatistics().deepest, 13u);

    {
      std::lock_guard lock(gate.mutex);
      gate.open = true;
    }
    gate.changed.notify_all();
    writer.waitUntilWritten();
    writer.finalize(1020, static_cast<double>(base) / 1e6,
                    static_cast<double>(base + (kLater + 1) * kStepNs) / 1e6);
  }

  const auto frames = framesOf(session / "recording" / SessionWriter::videoFilename);
  ASSERT_EQ(frames.size(), 14u);
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_NEAR(frames[i].time.seconds(), static_cast<double>(i) * kStepNs / 1e9, 1e-9) << i;
  const RecordingSession metadata = readRecordingSessionFile(session / "recording" / "metadata.json");
  ASSERT_EQ(metadata.recorders.size(), 3u);
  ASSERT_EQ(metadata.recorders[2].type, Type::display);
  ASSERT_EQ(metadata.recorders[2].configuration.size(), 3u);
  EXPECT_EQ(metadata.recorders[2].configuration[2].first, "droppedFrames");
  EXPECT_EQ(metadata.recorders[2].configuration[2].second, AnyCodableValue::ofInt(kLater - 13));
}

// The stream sets the encoder up at its start; the movie still starts with the first picture.
TEST_F(SessionWriterTest, APreparedMovieStartsWithItsFirstPictureAtThePreparedSize) {
  SessionWriter writer(session, clock);
  writer.display().prepareVideo(65, 49, 60);
  EXPECT_TRUE(fs::exists(session / "recording" / SessionWriter::videoFilename));
  EXPECT_FALSE(writer.videoStarted());
  clock.advance(2);  // nothing to record for a while
  const auto tiny = test::solidPicture(1, 1, 0, 0, 0);
  writer.display().writeVideoSample(media::ImageView::bgra(tiny.data(), 1, 1, 4), clock.uptimeNs());
  EXPECT_FALSE(writer.videoStarted());
  const auto large = test::solidPicture(100, 80, 0, 200, 0);
  for (int i = 0; i < 3; ++i) {
    writer.display().writeVideoSample(media::ImageView::bgra(large.data(), 100, 80, 400), clock.uptimeNs());
    clock.advance(0.1);
  }
  EXPECT_TRUE(writer.videoStarted());
  writer.finalize(2300, 0, 2300);

  const auto frames = framesOf(session / "recording" / SessionWriter::videoFilename);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].width, 64);
  EXPECT_EQ(frames[0].height, 48);
  EXPECT_NEAR(frames[0].time.seconds(), 0, 1e-9);
  EXPECT_NEAR(frames[2].time.seconds(), 0.2, 0.01);
  EXPECT_TRUE(showsColour(frames[2], 60, 44, 0, 200, 0));
  EXPECT_EQ(readRecordingSessionFile(session / "recording" / "metadata.json").recorders.size(), 3u);
}

// The H.264 stream's own frame rate, as ffprobe reads it from the stream itself (the movie's
// boxes hold none: ffprobe works the container's rate out from the pictures' times).
std::string streamFrameRate(const fs::path& movie) {
  const std::string command = "ffmpeg -v quiet -i '" + movie.string() +
                              "' -map 0:v:0 -c copy -f h264 - | ffprobe -v error -f h264 -select_streams v:0 "
                              "-show_entries stream=r_frame_rate -of csv=p=0 -";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) out += line;
    pclose(pipe);
  }
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

// The display movie declares the rate its source reads the screen at (the screen sources
// read 60 pictures a second, a Wayland producer may offer fewer), not a fixed 30.
TEST_F(SessionWriterTest, TheMovieDeclaresTheRateItsSourceDelivers) {
  struct Case {
    std::optional<int> prepared;  // the rate prepareVideo() is told; none: not prepared
    std::string declared;
  };
  for (const Case& c : {Case{60, "60/1"}, Case{30, "30/1"}, Case{0, "60/1"}, Case{std::nullopt, "60/1"}}) {
    SCOPED_TRACE(c.prepared ? std::to_string(*c.prepared) : "not prepared");
    const fs::path folder = temp / ("rate-" + (c.prepared ? std::to_string(*c.prepared) : "none"));
    {
      SessionWriter writer(folder, clock);
      if (c.prepared) writer.display().prepareVideo(64, 48, *c.prepared);
      const auto picture = test::solidPicture(64, 48, 0, 0, 200);
      const double step = 1.0 / (c.prepared && *c.prepared > 0 ? *c.prepared : 60);
      for (int i = 0; i < 20; ++i) {
        writer.display().writeVideoSample(media::ImageView::bgra(picture.data(), 64, 48, 64 * 4),
                                          clock.uptimeNs());
        writer.waitUntilWritten();
        clock.advance(step);
      }
      writer.finalize(1000, 0, 1000);
    }
    EXPECT_EQ(streamFrameRate(folder / "recording" / SessionWriter::videoFilename), c.declared);
  }
}

// A movie prepared for pictures that never came is no channel of the recording, whether the
// recording is finished or recovered after a kill.
TEST_F(SessionWriterTest, APreparedMovieWithoutPicturesLeavesNoFile) {
  const fs::path dir = session / "recording";
  {
    SessionWriter writer(session, clock);
    writer.display().prepareVideo(64, 48, 60);
    writer.finalize(100, 0, 100);
  }
  EXPECT_FALSE(fs::exists(dir / SessionWriter::videoFilename));
  EXPECT_EQ(readRecordingSessionFile(dir / "metadata.json").recorders.size(), 2u);

  const fs::path killed = temp / "recording-2026-03-07_09-05-42";
  {
    SessionWriter writer(killed, clock);
    writer.markRecordingStarted(clock.uptime * 1000, clock.unix * 1000);
    writer.display().prepareVideo(64, 48, 60);
    writer.appendMouseMoves(std::vector<MouseMoveEvent>{{clock.uptime * 1000, clock.unix * 1000, 1, 2}});
  }  // dropped without finalize, as by a crash
  ASSERT_TRUE(fs::exists(killed / "recording" / SessionWriter::videoFilename));
  recoverSession(killed, clock);
  EXPECT_FALSE(fs::exists(killed / "recording" / SessionWriter::videoFilename));
  const RecordingSession recovered = readRecordingSessionFile(killed / "recording" / "metadata.json");
  EXPECT_EQ(recovered.recorders.size(), 2u);
  EXPECT_EQ(recovered.state, "recovered");
}

// Pictures that come irregularly, as a Wayland screen sends them only when something changed:
// the movie's last picture lasts until the stop, however long before it came, and never more
// than a frame at the declared rate (60) past it; the session ends at the stop. Read back from
// the finished movie and metadata.json.
TEST(SessionWriterLayoutTest, TheMovieEndsAtTheStopWhenPicturesComeIrregularly) {
  struct Case {
    std::string name;
    std::vector<double> pictures;  // seconds after the start
    double stop;
    double end;  // of the movie, in seconds after the start
  };
  const std::vector<Case> cases = {
      {"the last picture shortly before the stop", {1.0, 3.0, 5.97}, 6.0, 6.0},
      {"a still screen: one picture, then none", {0.5}, 4.0, 4.0},
      {"a picture at the stop itself", {0.0, 2.0, 4.0}, 4.0, 4.0 + 1.0 / 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedDataHome home;
    test::ManualClock clock;
    AppState state;
    test::FakeCapturePlatform platform;
    test::FakeCapturePlatform::fillStandardContent(platform);
    RecordingEngine engine(state, platform, clock);
    engine.startRecording();
    const double start = clock.uptime;
    const auto picture = test::solidPicture(64, 48, 30, 60, 90);
    for (double at : c.pictures) {
      clock.uptime = start + at;
      platform.screen->deliverFrame(picture, 64, 48, clock.uptimeNs());
    }
    clock.uptime = start + c.stop;
    const auto folder = engine.stopRecording();
    ASSERT_TRUE(folder);
    const fs::path movie = *folder / "recording" / SessionWriter::videoFilename;

    const auto frames = framesOf(movie);
    ASSERT_EQ(frames.size(), c.pictures.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
      EXPECT_NEAR(frames[i].time.seconds(), c.pictures[i] - c.pictures[0], 0.002) << i;
    const auto probed = media::probe(movie);
    ASSERT_TRUE(probed && probed->duration);
    EXPECT_NEAR(probed->duration->seconds(), c.end - c.pictures[0], 0.002);

    const RecordingSession session = readRecordingSessionFile(*folder / "recording" / "metadata.json");
    ASSERT_EQ(session.sessions.size(), 1u);
    EXPECT_NEAR(session.sessions[0].processTimeStartMs, (start + c.pictures[0]) * 1000, 1);
    EXPECT_NEAR(session.sessions[0].processTimeEndMs, (start + c.end) * 1000, 2);
    EXPECT_NEAR(session.sessions[0].durationMs, (c.end - c.pictures[0]) * 1000, 2);
  }
}

TEST(FourCCTest, GivesTheCodeAsTextOrItsNumber) {
  EXPECT_EQ(fourCC(0x42475241), "BGRA");
  EXPECT_EQ(fourCC(0x34323076), "420v");
  EXPECT_EQ(fourCC(0x00000020), "32");
}

}  // namespace
}  // namespace korvane
