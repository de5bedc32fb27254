#include <gtest/gtest.h>

#include <cmath>

#include "capture/in_progress_marker.h"
#include "capture/session_metadata.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "editor_fixture.h"
#include "model/telemetry.h"
#include "model/transcript.h"
#include "platform/media/media_info.h"
#include "platform/media/top_level_boxes.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::openEditor;
using test::TempDir;
using test::writeText;

constexpr const char* kMetadata = R"({
  "sessions": [{"unixStartMs": 1738332309000, "processTimeStartMs": 5000, "processTimeEndMs": 7000}],
  "recorders": [
    {"id": "channel-2-display", "type": "display",
     "sessions": [{"bounds": {"x": 100, "y": 50, "width": 1280, "height": 720}}]}
  ]
})";

// The duration as the file's headers give it.
double probedSeconds(const fs::path& file) {
  const auto info = media::probe(file);
  return info.ok() && info->duration ? info->duration->seconds() : -1;
}

MouseClickEvent click(double ms, MouseClickEvent::ClickType type) {
  MouseClickEvent e;
  e.button = "left";
  e.cursorId = "arrow";
  e.processTimeMs = ms;
  e.unixTimeMs = 1738332309000 + ms;
  e.type = type;
  e.x = 400;
  e.y = 300;
  return e;
}

KeystrokeEvent key(double ms, KeystrokeEvent::KeyEventType type, bool repeat) {
  KeystrokeEvent e;
  e.character = "a";
  e.processTimeMs = ms;
  e.type = type;
  e.isARepeat = repeat;
  return e;
}

MouseMoveEvent move(double ms) {
  return {ms, 1738332309000 + ms, 10, 20};
}

void writeTelemetry(const fs::path& rec, std::vector<MouseClickEvent> clicks) {
  writeTelemetryFile(rec / MouseMoveEvent::fileName,
                     std::vector<MouseMoveEvent>{move(5100), move(5600), move(6900)});
  writeTelemetryFile(rec / MouseClickEvent::fileName, clicks);
  writeTelemetryFile(rec / KeystrokeEvent::fileName,
                     std::vector<KeystrokeEvent>{key(5200, KeystrokeEvent::KeyEventType::keyDown, false),
                                                 key(5250, KeystrokeEvent::KeyEventType::keyUp, false),
                                                 key(5300, KeystrokeEvent::KeyEventType::keyDown, true),
                                                 key(5400, KeystrokeEvent::KeyEventType::keyDown, false)});
}

TranscriptData sampleTranscript() {
  TranscriptData t;
  t.engine = "test";
  t.language = "en-US";
  t.audioFile = "channel-3-microphone-0.m4a";
  t.words = {{"Hello", 100, 400, 0.9}};
  t.segments = {{"Hello", 100, 400, {0}, std::nullopt}};
  t.duration = 0.4;
  t.confidence = 0.9;
  return t;
}

// A complete recording: 2 s screen video, microphone, system audio, a webcam
// that started 1 s late, metadata, the three telemetry files and a transcript.
class FullSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const fs::path rec = session() / "recording";
    test::writeMovie(rec / "channel-2-display-0.mov", 2.0);
    test::writeMovie(rec / "channel-4-webcam-0.mov", 1.0);
    test::writeAudio(rec / "channel-3-microphone-0.m4a", 2.0);
    test::writeAudio(rec / "channel-1-system-audio-0.m4a", 2.0);
    writeText(rec / "metadata.json", kMetadata);
    writeTelemetry(rec, {click(5500, MouseClickEvent::ClickType::mouseDown),
                         click(5600, MouseClickEvent::ClickType::mouseUp),
                         click(6000, MouseClickEvent::ClickType::mouseDown)});
    writeTranscriptFile(session() / "transcript.json", sampleTranscript());
  }
  static void TearDownTestSuite() { delete dir_; }
  static fs::path session() { return dir_->path() / "recording-2025-01-31_14-05-09"; }

  static TempDir* dir_;
};

TempDir* FullSessionTest::dir_ = nullptr;

TEST_F(FullSessionTest, OpeningFillsMediaTelemetryAndTimeBase) {
  auto opened = openEditor(session());
  const EditorState& s = *opened->state;
  const fs::path rec = session() / "recording";

  EXPECT_EQ(s.projectName(), "Recording 2025-01-31_14-05-09");
  const double video = probedSeconds(rec / "channel-2-display-0.mov");
  const double webcam = probedSeconds(rec / "channel-4-webcam-0.mov");
  EXPECT_NEAR(video, 2.0, 0.15);
  EXPECT_EQ(s.clock().duration(), video);
  EXPECT_EQ(s.videoURL(), rec / "channel-2-display-0.mov");
  EXPECT_EQ(s.micAudioURL(), rec / "channel-3-microphone-0.m4a");
  EXPECT_EQ(s.systemAudioURL(), rec / "channel-1-system-audio-0.m4a");
  EXPECT_EQ(s.webcamURL(), rec / "channel-4-webcam-0.mov");
  EXPECT_EQ(s.webcamStartOffsetSec(), video - webcam);
  EXPECT_NEAR(s.webcamStartOffsetSec(), 1.0, 0.15);

  // The screen video plays silently and drives the clock; the two audio
  // players are kept in step with it.
  ASSERT_TRUE(s.player() && s.micPlayer() && s.systemPlayer());
  EXPECT_EQ(s.player()->volume(), 0.0f);
  EXPECT_EQ(s.player()->timeObserverCount(), 3);
  const auto& made = opened->players.made();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].path, rec / "channel-2-display-0.mov");
  EXPECT_EQ(made[0].mode, PlaybackMode::clockOnly);
  EXPECT_EQ(made[1].mode, PlaybackMode::audio);

  ASSERT_TRUE(s.micWaveform() && s.systemWaveform());
  EXPECT_EQ(s.micWaveform()->url(), rec / "channel-3-microphone-0.m4a");
  EXPECT_EQ(s.systemWaveform()->url(), rec / "channel-1-system-audio-0.m4a");

  ASSERT_TRUE(s.recordedAt());
  EXPECT_EQ(s.recordedAt()->toString(Qt::ISODate), "2025-01-31T14:05:09Z");
  EXPECT_EQ(s.telemetryStart(), 5000);
  EXPECT_EQ(s.telemetryDuration(), 2000);
  ASSERT_EQ(s.mouseClicks().size(), 2u) << "mouse-down events only";
  EXPECT_EQ(s.mouseClicks()[1].processTimeMs, 6000);
  EXPECT_EQ(s.mouseMoves().size(), 3u);
  ASSERT_EQ(s.keystrokes().size(), 2u) << "key-down events that are not repeats";
  EXPECT_EQ(s.keystrokes()[1].processTimeMs, 5400);
  EXPECT_EQ(s.captureOriginX(), 100);
  EXPECT_EQ(s.captureOriginY(), 50);
  EXPECT_EQ(s.recordingWidth(), 1280);
  EXPECT_EQ(s.recordingHeight(), 720);

  ASSERT_TRUE(opened->state->transcriptEngine().transcript());
  EXPECT_EQ(*opened->state->transcriptEngine().transcript(), sampleTranscript());
  EXPECT_FALSE(s.hasUnsavedChanges());
}

TEST_F(FullSessionTest, AWaveformsSamplesArrivingLaterReportItsPropertyChanged) {
  // The peaks come from a background job after the state has opened; the lanes that draw
  // them repaint on the property's change.
  auto opened = openEditor(session());
  EditorState& s = *opened->state;
  ASSERT_TRUE(s.micWaveform() && s.systemWaveform());
  std::vector<EditorState::Property> reported;
  QObject::connect(&s, &EditorState::changed, [&](EditorState::Property p) { reported.push_back(p); });
  emit s.micWaveform()->samplesChanged();
  emit s.systemWaveform()->samplesChanged();
  EXPECT_EQ(reported, (std::vector<EditorState::Property>{EditorState::Property::micWaveform,
                                                          EditorState::Property::systemWaveform}));
  EXPECT_FALSE(s.hasUnsavedChanges());
}

TEST_F(FullSessionTest, ClockFollowsThePlayerAndTearDownRemovesObservers) {
  auto opened = openEditor(session());
  EditorState& s = *opened->state;
  std::shared_ptr<MediaPlayer> video = s.player();
  auto* fake = opened->players.playerFor(*s.videoURL());
  ASSERT_TRUE(fake);

  opened->players.advanceAll(0.5);
  EXPECT_EQ(s.clock().currentTime(), 0.0) << "paused deliveries change nothing";

  s.clock().setIsPlaying(true);
  fake->play();
  opened->players.advanceAll(0.5);
  EXPECT_NEAR(s.clock().currentTime(), 0.5, 1.0 / 30 + 1e-9);

  opened->players.advanceAll(2.0);  // past the end
  EXPECT_FALSE(s.clock().isPlaying());
  EXPECT_EQ(s.clock().currentTime(), 0.0);

  opened->state.reset();
  EXPECT_EQ(video->timeObserverCount(), 0);
}

TEST(OpeningTest, SystemWaveformFallsBackToTheVideoAndMp4IsAccepted) {
  TempDir dir;
  const fs::path rec = dir / "recording";
  test::writeMovie(rec / "channel-2-display-0.mp4", 1.0);
  auto opened = openEditor(dir.path());
  const EditorState& s = *opened->state;
  EXPECT_EQ(s.videoURL(), rec / "channel-2-display-0.mp4");
  EXPECT_FALSE(s.micWaveform() || s.micPlayer() || s.systemPlayer());
  ASSERT_TRUE(s.systemWaveform());
  EXPECT_EQ(s.systemWaveform()->url(), rec / "channel-2-display-0.mp4");
  EXPECT_EQ(s.clock().duration(), probedSeconds(rec / "channel-2-display-0.mp4"));
  EXPECT_EQ(s.webcamStartOffsetSec(), 0.0);
}

TEST(OpeningTest, MovWinsOverMp4AndALongerWebcamGivesNoOffset) {
  TempDir dir;
  const fs::path rec = dir / "recording";
  test::writeMovie(rec / "channel-2-display-0.mov", 1.0);
  test::writeMovie(rec / "channel-2-display-0.mp4", 2.0);
  test::writeMovie(rec / "channel-4-webcam-0.mp4", 1.5);
  auto opened = openEditor(dir.path());
  EXPECT_EQ(opened->state->videoURL(), rec / "channel-2-display-0.mov");
  EXPECT_EQ(opened->state->webcamURL(), rec / "channel-4-webcam-0.mp4");
  EXPECT_EQ(opened->state->webcamStartOffsetSec(), 0.0);
}

// A recording that a kill interrupted opens, once recovered, with its webcam where it belongs:
// the webcam movie, which the kill left fragmented beside the screen movie, is finished as the
// screen movie is, so its length is known and it is placed against the screen movie's end.
TEST(OpeningTest, ARecoveredRecordingOpensWithItsWebcam) {
  TempDir dir;
  const fs::path session = dir / "recording-2026-03-07_09-05-42";
  const fs::path rec = session / "recording";
  fs::create_directories(rec);
  InProgressMarker marker;
  marker.createdUptimeMs = 1000;
  marker.processTimeStartMs = 1200;
  marker.videoStartUptimeMs = 1250;
  writeText(rec / SessionWriter::inProgressFilename, marker.encode());
  test::MovieSpec spec;
  spec.container = media::Container::mov;
  spec.fragmented = true;
  spec.frameRate = 10;
  spec.frames = 40;
  ASSERT_EQ(test::writeIndexedMovie(rec / SessionWriter::videoFilename, spec), "");
  spec.frames = 25;  // the camera came a second and a half late
  const fs::path webcam = rec / SessionWriter::webcamFilename;
  ASSERT_EQ(test::writeIndexedMovie(webcam, spec), "");
  // The kill cut the webcam's last fragment off half-way.
  std::uint64_t lastData = 0;
  for (const auto& [type, offset] : test::topLevelBoxes(webcam))
    if (type == "mdat") lastData = offset;
  fs::resize_file(webcam, lastData + 100);
  ASSERT_FALSE(recoverSession(session).nothingRecorded);

  auto opened = openEditor(session);
  const EditorState& s = *opened->state;
  EXPECT_EQ(s.webcamURL(), webcam);
  EXPECT_NEAR(s.clock().duration(), 4.0, 0.15);
  EXPECT_NEAR(probedSeconds(webcam), 2.0, 0.15);
  EXPECT_NEAR(s.webcamStartOffsetSec(), 2.0, 0.15);
}

// A webcam movie whose camera was lost ended early: it is placed where its first picture came
// on the screen movie's time, as the recording noted (in metadata.json, or in the marker that
// recovery finishes the folder from), not lined up with the end of the screen movie.
TEST(OpeningTest, AWebcamMovieThatEndedEarlyIsPlacedByItsStart) {
  for (const bool recovered : {false, true}) {
    SCOPED_TRACE(recovered ? "recovered after a kill" : "finished");
    TempDir dir;
    const fs::path session = dir / "recording-2026-03-07_09-05-42";
    const fs::path rec = session / "recording";
    fs::create_directories(rec);
    // The screen movie: 4 s from uptime 1250 ms. The camera: its first picture at 1750 ms, lost
    // 1.5 s later, 2 s before the recording was stopped.
    const LostCameraMovie lost{1750, 3150};
    test::MovieSpec spec;
    spec.container = media::Container::mov;
    spec.fragmented = recovered;
    spec.frameRate = 10;
    spec.frames = 40;
    ASSERT_EQ(test::writeIndexedMovie(rec / SessionWriter::videoFilename, spec), "");
    spec.frames = 15;
    ASSERT_EQ(test::writeIndexedMovie(rec / SessionWriter::webcamFilename, spec), "");
    if (recovered) {
      InProgressMarker marker;
      marker.createdUptimeMs = 1000;
      marker.processTimeStartMs = 1200;
      marker.videoStartUptimeMs = 1250;
      marker.lostCameraFirstPictureMs = lost.firstPictureMs;
      marker.lostCameraLastPictureMs = lost.lastPictureMs;
      writeText(rec / SessionWriter::inProgressFilename, marker.encode());
      ASSERT_FALSE(recoverSession(session).nothingRecorded);
    } else {
      RecordedChannels channels;
      channels.display = true;
      channels.lostCamera = lost;
      SessionInfo info{4000, 1250, 5250, 1.7e12, 1.7e12 + 4000};
      writeText(rec / "metadata.json", encodeRecordingSession(makeScreenRecordingSession(channels, info)));
    }
    const RecordingSession written = readRecordingSessionFile(rec / "metadata.json");
    ASSERT_EQ(written.recorders.back().id, recorder_ids::webcam);
    ASSERT_EQ(written.recorders.back().sessions.size(), 1u);
    EXPECT_EQ(written.recorders.back().sessions[0].processTimeStartMs, 1750);
    EXPECT_EQ(written.recorders.back().sessions[0].outputFilename, SessionWriter::webcamFilename);

    auto opened = openEditor(session);
    const EditorState& s = *opened->state;
    EXPECT_NEAR(s.clock().duration(), 4.0, 0.15);
    EXPECT_NEAR(probedSeconds(rec / SessionWriter::webcamFilename), 1.5, 0.15);
    EXPECT_NEAR(s.webcamStartOffsetSec(), 0.5, 1e-9);  // lined up with the end it would be 2.5
  }
}

TEST(OpeningTest, TimeBaseFallsBackToPointerMovesAndMouseUpsStillReadTheBounds) {
  TempDir dir;
  const fs::path rec = dir / "recording";
  test::writeMovie(rec / "channel-2-display-0.mov", 1.0);
  writeText(rec / "metadata.json", R"({"sessions": [{"processTimeStartMs": 5000, "processTimeEndMs": 5000}],
    "recorders": [{"type": "display", "sessions": [{"bounds": {"width": 0, "height": 720, "x": 7}}]}]})");
  writeTelemetry(rec, {click(5600, MouseClickEvent::ClickType::mouseUp)});
  auto opened = openEditor(dir.path());
  const EditorState& s = *opened->state;
  EXPECT_FALSE(s.recordedAt());
  EXPECT_EQ(s.telemetryStart(), 5100);
  EXPECT_EQ(s.telemetryDuration(), 1800);
  EXPECT_TRUE(s.mouseClicks().empty());
  EXPECT_EQ(s.captureOriginX(), 7) << "the bounds are read after a non-empty click file";
  EXPECT_EQ(s.captureOriginY(), 0);
  EXPECT_EQ(s.recordingWidth(), 1920) << "a zero width keeps the initial size";
}

// A recording whose screen sent no picture holds its sound and telemetry but no screen movie:
// it opens on its sound, the longest file setting the length, with both sound files played
// and drawn and the telemetry read as for any recording.
TEST(OpeningTest, ARecordingWithoutAScreenMovieOpensOnItsLongestSound) {
  struct Case {
    double mic, system;
    const char* timeBase;
  };
  for (const Case& c :
       {Case{1.0, 2.0, "channel-1-system-audio-0.m4a"}, Case{2.0, 1.0, "channel-3-microphone-0.m4a"}}) {
    SCOPED_TRACE(c.timeBase);
    TempDir dir;
    const fs::path rec = dir / "recording";
    test::writeAudio(rec / "channel-3-microphone-0.m4a", c.mic);
    test::writeAudio(rec / "channel-1-system-audio-0.m4a", c.system);
    writeText(rec / "metadata.json", kMetadata);
    writeTelemetry(rec, {click(5500, MouseClickEvent::ClickType::mouseDown)});
    ASSERT_TRUE(EditorState::findChannels(rec).openable());

    auto opened = openEditor(dir.path());
    const EditorState& s = *opened->state;
    EXPECT_FALSE(s.videoURL());
    EXPECT_EQ(s.clock().duration(), probedSeconds(rec / c.timeBase));
    EXPECT_NEAR(s.clock().duration(), 2.0, 0.15);
    ASSERT_TRUE(s.player() && s.micPlayer() && s.systemPlayer());
    EXPECT_EQ(s.player()->volume(), 0.0f);
    const auto& made = opened->players.made();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].path, rec / c.timeBase);
    EXPECT_EQ(made[0].mode, PlaybackMode::clockOnly);
    EXPECT_EQ(made[1].mode, PlaybackMode::audio);
    EXPECT_EQ(made[2].mode, PlaybackMode::audio);
    ASSERT_TRUE(s.micWaveform() && s.systemWaveform());
    EXPECT_EQ(s.telemetryDuration(), 2000);
    EXPECT_EQ(s.mouseClicks().size(), 1u);
    EXPECT_EQ(s.mouseMoves().size(), 3u);

    // The clock runs while it plays.
    opened->state->clock().setIsPlaying(true);
    s.player()->play();
    opened->players.advanceAll(0.5);
    EXPECT_NEAR(s.clock().currentTime(), 0.5, 1.0 / 30 + 1e-9);
  }
}

TEST(OpeningTest, BrokenTelemetryAndTranscriptLeaveInitialValues) {
  TempDir dir;
  const fs::path rec = dir / "recording";
  test::writeMovie(rec / "channel-2-display-0.mov", 1.0);
  writeText(rec / "metadata.json", "{ not json");
  writeText(rec / MouseClickEvent::fileName, R"([{"type": "mouseDown"}])");
  writeText(rec / KeystrokeEvent::fileName, "[]");
  writeText(dir / "transcript.json", R"({"words": 3})");
  auto opened = openEditor(dir.path());
  const EditorState& s = *opened->state;
  EXPECT_TRUE(s.mouseClicks().empty());
  EXPECT_TRUE(s.keystrokes().empty());
  EXPECT_EQ(s.telemetryDuration(), 0);
  EXPECT_FALSE(opened->state->transcriptEngine().transcript());
  EXPECT_GT(s.clock().duration(), 0.5);
}

// Saves cut short by a kill leave ".<name>.tmp-<number>" files; opening sweeps them away in the
// package, its history and its recording, and nothing else.
TEST(OpeningTest, OpeningRemovesTheTemporaryFilesOfInterruptedSaves) {
  TempDir dir;
  const fs::path rec = dir / "recording";
  test::writeMovie(rec / "channel-2-display-0.mov", 1.0);
  writeText(dir / "project.json", "{}");
  const std::vector<fs::path> leftovers = {dir / ".project.json.tmp-2844015713",
                                           dir / "history" / ".project-2026-03-07T09-05-42Z.json.tmp-17",
                                           rec / ".metadata.json.tmp-90210"};
  const std::vector<fs::path> kept = {dir / ".project.json.tmp-", dir / "project.json.tmp-12",
                                      dir / ".tmp-12", dir / "history" / ".notes.tmp-1a",
                                      dir / "history" / "project-2026-03-07T09-05-42Z.json"};
  for (const auto& file : leftovers) writeText(file, "{\"half\":");
  for (const auto& file : kept) writeText(file, "{}");
  fs::create_directories(dir / ".folder.tmp-5");
  auto opened = openEditor(dir.path());
  for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(dir / ".folder.tmp-5"));
}

}  // namespace
}  // namespace korvane
