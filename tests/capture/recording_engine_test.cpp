#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture/app_state.h"
#include "capture/audio_level_meter.h"
#include "capture/recording_engine.h"
#include "capture/recording_error.h"
#include "capture/session_folders.h"
#include "capture/session_writer.h"
#include "capture_test_support.h"
#include "fake_capture.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::FakeCapturePlatform;

class RecordingEngineTest : public ::testing::Test {
 protected:
  RecordingEngineTest() { FakeCapturePlatform::fillStandardContent(platform); }

  std::vector<fs::path> sessionFolders() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home.inProgress(), ec)) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The calls made after the first `skip` ones.
  std::vector<std::string> callsSince(std::size_t skip) const {
    return {platform.calls.begin() + static_cast<std::ptrdiff_t>(std::min(skip, platform.calls.size())),
            platform.calls.end()};
  }

  test::ScopedDataHome home;
  test::ManualClock clock;
  AppState state;
  FakeCapturePlatform platform;
};

TEST_F(RecordingEngineTest, StartPauseResumeAndStopCallTheSourcesInOrder) {
  state.setWebcamEnabled(true);
  state.setWebcamDeviceID(std::string("/dev/video0"));
  state.setMicrophoneDeviceID(std::string("alsa_input.usb-mic"));
  RecordingEngine engine(state, platform, clock);
  engine.onSessionReady = [&](const fs::path& folder) {
    EXPECT_TRUE(fs::is_directory(folder / "recording"));
    platform.record("sessionReady");
  };

  engine.startRecording();
  EXPECT_EQ(platform.calls, (std::vector<std::string>{
                                "sessionReady", "displays.refresh", "content.query", "microphone.start",
                                "camera.start", "cursor.startPositionTracking", "cursor.captureCursorImages",
                                "cursor.startBufferFlushTimer", "input.start", "screen.start"}));
  EXPECT_TRUE(state.isRecording());
  EXPECT_FALSE(state.isPaused());
  EXPECT_DOUBLE_EQ(engine.processTimeStart(), clock.uptime);
  EXPECT_EQ(platform.microphone->deviceID, "alsa_input.usb-mic");
  EXPECT_EQ(platform.webcam->deviceID, "/dev/video0");
  EXPECT_TRUE(platform.screen->captureAudio_);
  // Beside its file the microphone drives its level meter; the camera check's pictures reach
  // the preview.
  platform.microphone->deliver(std::vector<float>(441, 0.5f), 44100, clock.uptimeNs());
  EXPECT_FLOAT_EQ(engine.microphoneLevel().takePeak(), 0.5f);
  EXPECT_TRUE(engine.sessionWriter()->microphoneStarted());
  platform.webcam->deliverFrame(test::solidPicture(8, 6, 0, 0, 0), 8, 6, clock.uptimeNs());
  EXPECT_EQ(state.cameraPreview().frames()->pictureCount(), 1);

  std::size_t seen = platform.calls.size();
  engine.pauseRecording();
  engine.pauseRecording();  // already paused: nothing
  EXPECT_EQ(callsSince(seen),
            (std::vector<std::string>{"screen.pause", "microphone.pause", "cursor.pause", "input.pause"}));
  EXPECT_TRUE(state.isPaused());

  seen = platform.calls.size();
  engine.resumeRecording();
  engine.resumeRecording();
  EXPECT_EQ(callsSince(seen), (std::vector<std::string>{"screen.resume", "microphone.resume", "cursor.resume",
                                                        "input.resume"}));
  EXPECT_FALSE(state.isPaused());

  seen = platform.calls.size();
  const auto folder = engine.stopRecording();
  EXPECT_EQ(callsSince(seen), (std::vector<std::string>{"screen.stop", "microphone.stop", "camera.stop",
                                                        "cursor.stop", "input.stop"}));
  ASSERT_TRUE(folder);
  EXPECT_EQ(*engine.sessionDirectory(), *folder);
  EXPECT_FALSE(state.isRecording());
  EXPECT_FALSE(state.isPaused());
  EXPECT_TRUE(fs::exists(*folder / "recording" / "metadata.json"));
}

TEST_F(RecordingEngineTest, PausedSamplesAreDroppedAndTheDurationCountsThePause) {
  state.setMicrophoneEnabled(false);
  RecordingEngine engine(state, platform, clock);
  engine.startRecording();
  const double start = clock.uptime;
  const auto red = test::solidPicture(64, 48, 0, 0, 255);

  // Ten frames a second for 2 s, a 10 s pause, 3 s more.
  auto record = [&](double seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      platform.screen->deliverFrame(red, 64, 48, clock.uptimeNs());
      platform.cursor->move(100 + i, 200, clock.uptime, clock.unix);
      if (i % 5 == 0) platform.input->click(100, 200, true, clock.uptime, clock.unix);
      clock.advance(0.1);
    }
  };
  record(2);
  engine.pauseRecording();
  record(10);
  engine.resumeRecording();
  record(3);
  const auto folder = engine.stopRecording();
  ASSERT_TRUE(folder);
  const fs::path dir = *folder / "recording";

  const RecordingSession session = readRecordingSessionFile(dir / "metadata.json");
  ASSERT_EQ(session.sessions.size(), 1u);
  // The movie's span, from its first picture to its last (within a frame).
  EXPECT_NEAR(session.sessions[0].durationMs, 15000, 100);
  EXPECT_NEAR(session.sessions[0].processTimeStartMs, start * 1000, 1e-6);
  EXPECT_NEAR(session.sessions[0].processTimeEndMs, (start + 15) * 1000, 100);
  EXPECT_NEAR(session.sessions[0].unixEndMs - session.sessions[0].unixStartMs, session.sessions[0].durationMs,
              1e-3);

  const auto outsidePause = [&](double ms) {
    return ms < (start + 2) * 1000 - 1 || ms >= (start + 12) * 1000 - 1;
  };
  const auto moves = readTelemetryFile<MouseMoveEvent>(dir / "mousemoves-0.json");
  EXPECT_EQ(moves.size(), 50u);
  for (const auto& m : moves) EXPECT_TRUE(outsidePause(m.processTimeMs)) << m.processTimeMs;
  const auto clicks = readTelemetryFile<MouseClickEvent>(dir / "mouseclicks-0.json");
  EXPECT_EQ(clicks.size(), 10u);
  for (const auto& c : clicks) EXPECT_TRUE(outsidePause(c.processTimeMs)) << c.processTimeMs;

  // The movie keeps the capture times: the pause stays a gap in it.
  auto reader = media::VideoReader::open(dir / SessionWriter::videoFilename);
  ASSERT_TRUE(reader) << reader.error().message;
  media::VideoFrame frame;
  std::vector<double> times;
  for (;;) {
    auto more = reader->read(frame);
    ASSERT_TRUE(more) << more.error().message;
    if (!*more) break;
    times.push_back(frame.time.seconds());
  }
  ASSERT_EQ(times.size(), 50u);
  EXPECT_NEAR(times[19], 1.9, 0.01);
  EXPECT_NEAR(times[20], 12.0, 0.01);
  EXPECT_NEAR(times.back(), 14.9, 0.01);
}

struct StartFailure {
  std::string name;
  std::function<void(AppState&, FakeCapturePlatform&)> arrange;
  std::string error;
  std::vector<std::string> stopsAfterFailure;  // the calls after the failing one
};

void PrintTo(const StartFailure& c, std::ostream* os) {
  *os << c.name;
}

class RecordingEngineStartFailureTest : public RecordingEngineTest,
                                        public ::testing::WithParamInterface<StartFailure> {};

TEST_P(RecordingEngineStartFailureTest, ReportsTheErrorAndLeavesNothingRunning) {
  const StartFailure& c = GetParam();
  state.setWebcamEnabled(true);
  state.setWebcamDeviceID(std::string("cam"));
  c.arrange(state, platform);
  RecordingEngine engine(state, platform, clock);
  int ready = 0;
  engine.onSessionReady = [&](const fs::path&) { ++ready; };

  try {
    engine.startRecording();
    FAIL() << "the start should fail";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), c.error);
  }
  EXPECT_EQ(ready, 1);  // called before the mode is checked
  EXPECT_FALSE(state.isRecording());
  EXPECT_FALSE(state.isPaused());
  EXPECT_TRUE(sessionFolders().empty());
  EXPECT_FALSE(engine.sessionWriter());
  EXPECT_FALSE(engine.screenCaptureManager());

  // Every source that was started (the failing one included) is stopped, in reverse order.
  std::vector<std::string> after;
  if (platform.failing.empty()) {
    after = platform.calls;
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& s) { return s.find(".stop") == std::string::npos; }),
                after.end());
  } else {
    const auto failed = std::find(platform.calls.begin(), platform.calls.end(), platform.failing);
    ASSERT_NE(failed, platform.calls.end());
    after.assign(failed + 1, platform.calls.end());
  }
  EXPECT_EQ(after, c.stopsAfterFailure);
  EXPECT_FALSE(engine.stopRecording());
}

const std::vector<std::string> kNone;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingEngineStartFailureTest,
    ::testing::Values(
        StartFailure{"DisplayModeWithoutDisplay",
                     [](AppState&, FakeCapturePlatform& p) { p.selected.reset(); },
                     "No display selected for recording.", kNone},
        StartFailure{"WindowModeWithoutWindow",
                     [](AppState& s, FakeCapturePlatform&) { s.setCaptureMode(CaptureMode::window); },
                     "No window selected for recording. Click 'Window' and pick one.", kNone},
        StartFailure{"WindowNotOnScreen",
                     [](AppState& s, FakeCapturePlatform&) {
                       s.setCaptureMode(CaptureMode::window);
                       s.setSelectedWindowID(99u);
                     },
                     "No window selected for recording. Click 'Window' and pick one.", kNone},
        StartFailure{"WindowModeWithoutAnyDisplay",
                     [](AppState& s, FakeCapturePlatform& p) {
                       s.setCaptureMode(CaptureMode::window);
                       s.setSelectedWindowID(10u);
                       p.selected.reset();
                       p.content.displays.clear();
                     },
                     "No display selected for recording.", kNone},
        StartFailure{"AreaModeWithoutAnyDisplay",
                     [](AppState& s, FakeCapturePlatform& p) {
                       s.setCaptureMode(CaptureMode::area);
                       p.selected.reset();
                       p.content.displays.clear();
                     },
                     "No display selected for recording.", kNone},
        StartFailure{"RoomMode",
                     [](AppState& s, FakeCapturePlatform&) { s.setCaptureMode(CaptureMode::livekitRoom); },
                     "Failed to configure screen capture.", kNone},
        StartFailure{"DeviceModeWithoutDevice",
                     [](AppState& s, FakeCapturePlatform&) { s.setCaptureMode(CaptureMode::iosDevice); },
                     "Failed to configure screen capture.", kNone},
        StartFailure{"DeviceModeWithUnknownDevice",
                     [](AppState& s, FakeCapturePlatform&) {
                       s.setCaptureMode(CaptureMode::iosDevice);
                       s.setSelectedIOSDeviceID(std::string("00008110-gone"));
                     },
                     "Failed to configure screen capture.", kNone},
        StartFailure{"ContentQueryFails",
                     [](AppState&, FakeCapturePlatform& p) { p.failing = "content.query"; },
                     "content refused", kNone},
        StartFailure{"MicrophoneFails",
                     [](AppState&, FakeCapturePlatform& p) { p.failing = "microphone.start"; },
                     "microphone refused",
                     {"microphone.stop"}},
        StartFailure{"CameraFails",
                     [](AppState&, FakeCapturePlatform& p) { p.failing = "camera.start"; },
                     "camera refused",
                     {"camera.stop", "microphone.stop"}},
        StartFailure{"ScreenFails",
                     [](AppState&, FakeCapturePlatform& p) { p.failing = "screen.start"; },
                     "screen refused",
                     {"screen.stop", "input.stop", "cursor.stop", "camera.stop", "microphone.stop"}},
        StartFailure{"CursorTrackerFails",
                     [](AppState&, FakeCapturePlatform& p) { p.failing = "cursor.startPositionTracking"; },
                     "cursor refused",
                     {"cursor.stop", "camera.stop", "microphone.stop"}},
        StartFailure{"InputTrackerFails",
                     [](AppState&, FakeCapturePlatform& p) { p.failing = "input.start"; },
                     "input refused",
                     {"input.stop", "cursor.stop", "camera.stop", "microphone.stop"}},
        StartFailure{"DeviceCaptureFails",
                     [](AppState& s, FakeCapturePlatform& p) {
                       s.setCaptureMode(CaptureMode::iosDevice);
                       s.setSelectedIOSDeviceID(std::string("dev"));
                       p.devices["dev"] = IOSDeviceInfo{"dev", "iPhone", 1170, 2532};
                       p.failing = "ios.start";
                     },
                     "ios refused",
                     {"ios.stop", "camera.stop", "microphone.stop"}}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

TEST_F(RecordingEngineTest, AStartWhileRecordingAndAStopBeforeAnyStartDoNothing) {
  RecordingEngine idle(state, platform, clock);
  EXPECT_FALSE(idle.stopRecording());
  EXPECT_FALSE(fs::exists(home.inProgress()));
  EXPECT_TRUE(platform.calls.empty());

  RecordingEngine engine(state, platform, clock);
  engine.startRecording();
  const std::size_t calls = platform.calls.size();
  RecordingEngine second(state, platform, clock);
  second.startRecording();  // the shared flag says a recording runs
  engine.startRecording();
  EXPECT_EQ(platform.calls.size(), calls);
  EXPECT_EQ(sessionFolders().size(), 1u);
  EXPECT_FALSE(second.stopRecording());
  EXPECT_TRUE(state.isRecording());
  EXPECT_TRUE(engine.stopRecording());
}

TEST_F(RecordingEngineTest, BoundsAndFiltersFollowTheCaptureModeInPointerSpace) {
  struct Case {
    std::function<void()> arrange;
    RectD bounds;
    ContentFilter::Kind kind;
    std::uint32_t displayID;
    std::optional<RectD> sourceRect;
  };
  const std::vector<Case> cases = {
      {[&] { state.setCaptureMode(CaptureMode::display); }, RectD{0, 0, 1512, 982},
       ContentFilter::Kind::display, 1, std::nullopt},
      {[&] {
         state.setCaptureMode(CaptureMode::window);
         state.setSelectedWindowID(10u);
       },
       RectD{100, 50, 800, 600}, ContentFilter::Kind::window, 1, std::nullopt},
      // An area drawn on the second display: bounds in global space, the source
      // rectangle relative to that display's top-left corner.
      {[&] {
         state.setCaptureMode(CaptureMode::area);
         state.setSelectedDisplayID(2u);
         state.setSelectedAreaRect(RectD{1600, 100, 640.5, 480});
       },
       RectD{1600, 100, 640.5, 480}, ContentFilter::Kind::display, 2, RectD{88, 100, 640.5, 480}},
      // Without a rectangle the whole display is recorded, and its frame is the bounds.
      {[&] { state.setSelectedAreaRect(std::nullopt); }, RectD{1512, 0, 1920, 1080},
       ContentFilter::Kind::display, 2, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    cases[i].arrange();
    RecordingEngine engine(state, platform, clock);
    engine.startRecording();
    EXPECT_EQ(engine.sessionWriter()->displayBounds(), cases[i].bounds);
    EXPECT_EQ(platform.screen->filter.kind, cases[i].kind);
    EXPECT_EQ(platform.screen->display.displayID, cases[i].displayID);
    EXPECT_EQ(platform.screen->sourceRect, cases[i].sourceRect);
    if (cases[i].kind == ContentFilter::Kind::display) {
      // The application's own windows are left out of the picture.
      ASSERT_EQ(platform.screen->filter.excludedWindows.size(), 1u);
      EXPECT_EQ(platform.screen->filter.excludedWindows[0].windowID, 11u);
    } else {
      EXPECT_EQ(platform.screen->filter.window.windowID, 10u);
    }
    // In every mode, clicks on them are left out too (the one on Stop).
    EXPECT_EQ(platform.input->ownWindows, std::vector<std::uint32_t>{11u});
    platform.screen->deliverFrame(test::solidPicture(8, 8, 0, 0, 0), 8, 8, clock.uptimeNs());
    clock.advance(1);
    const auto folder = engine.stopRecording();
    ASSERT_TRUE(folder);
    const auto summary = readRecordingMetadata(*folder / "recording" / "metadata.json");
    ASSERT_TRUE(summary.displayBounds);
    EXPECT_EQ(summary.displayBounds->x, cases[i].bounds.x);
    EXPECT_EQ(summary.displayBounds->width, cases[i].bounds.width);
  }
}

TEST_F(RecordingEngineTest, DeviceRecordingRunsNeitherScreenNorTrackersAndFallsBackToPhoneBounds) {
  state.setCaptureMode(CaptureMode::iosDevice);
  state.setSelectedIOSDeviceID(std::string("00008110"));
  platform.devices["00008110"] = IOSDeviceInfo{"00008110", "iPhone", 0, 0};
  RecordingEngine engine(state, platform, clock);
  engine.startRecording();
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"microphone.start", "ios.start"}));
  EXPECT_EQ(platform.ios->deviceID, "00008110");
  EXPECT_EQ(engine.sessionWriter()->displayBounds(), (RectD{0, 0, 1170, 2532}));

  engine.pauseRecording();
  engine.resumeRecording();
  clock.advance(2);
  ASSERT_TRUE(engine.stopRecording());
  EXPECT_EQ(platform.calls,
            (std::vector<std::string>{"microphone.start", "ios.start", "ios.pause", "microphone.pause",
                                      "ios.resume", "microphone.resume", "ios.stop", "microphone.stop"}));
}

TEST_F(RecordingEngineTest, TwoStartsInTheSameSecondMakeTwoFoldersAndLoseNothing) {
  std::vector<fs::path> folders;
  for (std::uint8_t colour : {200, 40}) {
    RecordingEngine engine(state, platform, clock);
    engine.startRecording();
    platform.screen->deliverFrame(test::solidPicture(16, 16, colour, colour, colour), 16, 16,
                                  clock.uptimeNs());
    platform.input->key(colour == 200 ? "a" : "b", clock.uptime, clock.unix);
    const auto folder = engine.stopRecording();  // the manual clock stays in the same second
    ASSERT_TRUE(folder);
    folders.push_back(*folder);
  }
  EXPECT_EQ(folders[0].filename(), sessionFolderName(static_cast<std::time_t>(clock.unix)));
  EXPECT_EQ(folders[1].filename(), folders[0].filename().string() + "-2");
  EXPECT_EQ(sessionFolders(), folders);

  const char* keys[] = {"a", "b"};
  const std::uint8_t expected[] = {200, 40};
  for (std::size_t i = 0; i < 2; ++i) {
    const fs::path dir = folders[i] / "recording";
    const auto strokes = readTelemetryFile<KeystrokeEvent>(dir / "keystrokes-0.json");
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].character, keys[i]);
    auto reader = media::VideoReader::open(dir / SessionWriter::videoFilename);
    ASSERT_TRUE(reader) << reader.error().message;
    media::VideoFrame frame;
    auto got = reader->read(frame);
    ASSERT_TRUE(got && *got);
    EXPECT_NEAR(frame.row(8)[8 * 4], expected[i], 6);
  }
}

// Sixty seconds of a recording with every channel, delivered into `sinks` (5 pictures a second,
// system audio and microphone in blocks of a tenth of a second, pointer moves and clicks).
void recordSixtySeconds(const CaptureSinks& sinks, SessionWriter& writer, test::ManualClock& clock) {
  const auto picture = test::solidPicture(64, 48, 40, 120, 200);
  const std::vector<float> stereo(4800 * 2, 0.25f);
  const std::vector<float> mono(4410, 0.5f);
  static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The cursor images the cursor tracker saves at the start.
  sinks.telemetry->writeCursorImage("arrow", png, CursorInfo{"arrow", {4, 2}, {24, 24}, true});
  sinks.telemetry->writeCursorImage("iBeam", png, CursorInfo{"iBeam", {12, 12}, {24, 24}, true});
  for (int i = 0; i < 600; ++i) {
    if (i % 2 == 0)
      sinks.display->writeVideoSample(media::ImageView::bgra(picture.data(), 64, 48, 64 * 4),
                                      clock.uptimeNs());
    sinks.systemAudio->writeAudioSample(CapturedAudio{stereo, 48000, 2, clock.uptimeNs()});
    sinks.microphone->writeAudioSample(CapturedAudio{mono, 44100, 1, clock.uptimeNs()});
    const MouseMoveEvent move{clock.uptime * 1000, clock.unix * 1000, 10.0 + i, 20.0};
    sinks.telemetry->appendMouseMoves(std::span(&move, 1));
    if (i % 50 == 0) {
      MouseClickEvent click;
      click.button = "left";
      click.processTimeMs = clock.uptime * 1000;
      click.unixTimeMs = clock.unix * 1000;
      sinks.telemetry->appendMouseClick(click);
    }
    writer.waitUntilWritten();  // faster than real time: no sample is dropped for a full queue
    clock.advance(0.1);
  }
}

// What the folder's files hold: every file by name, and each channel file's duration.
std::map<std::string, double> folderContents(const fs::path& folder) {
  std::map<std::string, double> contents;
  for (const std::string& name : test::listTree(folder)) {
    contents[name] = 0;
    if (name.ends_with(".mov") || name.ends_with(".m4a")) {
      const auto info = media::probe(folder / name);
      contents[name] = info && info->duration ? info->duration->seconds() : -1;
    }
  }
  return contents;
}

// Stopping keeps the event loop turning while the folder is finished in the background, tells
// how far the finish is, and leaves the files that finishing on the spot leaves.
TEST_F(RecordingEngineTest, StoppingASixtySecondRecordingFinishesInTheBackgroundWithProgress) {
  RecordingEngine engine(state, platform, clock);
  engine.startRecording();
  recordSixtySeconds(engine.sinks(), *engine.sessionWriter(), clock);

  std::vector<double> progress;
  engine.onFinishProgress = [&](double fraction) { progress.push_back(fraction); };
  int ticks = 0;
  int finishingChanges = 0;
  QObject::connect(&state, &AppState::isFinishingChanged, [&] { ++finishingChanges; });
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (state.isFinishing()) ++ticks;
  });
  timer.start();
  const auto folder = engine.stopRecording();
  timer.stop();

  ASSERT_TRUE(folder);
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(finishingChanges, 2);  // on at the stop, off once finished
  EXPECT_FALSE(state.isFinishing());
  EXPECT_FALSE(state.isRecording());
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  // The same recording finished on the spot by the writer, as stopping did before.
  test::ManualClock otherClock;
  test::TempDir other;
  {
    auto writer = std::make_shared<SessionWriter>(other.path(), otherClock);
    const double start = otherClock.uptime;
    writer->markRecordingStarted(start * 1000, otherClock.unix * 1000);
    recordSixtySeconds(SessionWriter::sinks(writer), *writer, otherClock);
    writer->finalize(60'000, start * 1000, otherClock.uptime * 1000);
  }
  const auto finished = folderContents(*folder);
  const auto expected = folderContents(other.path());
  EXPECT_EQ(finished, expected);
  for (const std::string_view file :
       {SessionWriter::videoFilename, SessionWriter::systemAudioFilename, SessionWriter::micFilename})
    EXPECT_NEAR(finished.at("recording/" + std::string(file)), 60, 0.25) << file;
  EXPECT_EQ(test::pictureCount(*folder / "recording" / SessionWriter::videoFilename), 300);
  EXPECT_EQ(readTelemetryFile<MouseMoveEvent>(*folder / "recording" / "mousemoves-0.json").size(), 600u);
}

// Dropping the engine while the folder is being finished stops the finish between two steps:
// nothing crashes, and the folder is finished or left for recovery, which finishes it.
TEST_F(RecordingEngineTest, AnEngineDroppedWhileFinishingLeavesARecoverableFolder) {
  fs::path folder;
  {
    RecordingEngine engine(state, platform, clock);
    engine.startRecording();
    folder = *engine.sessionDirectory();
    recordSixtySeconds(engine.sinks(), *engine.sessionWriter(), clock);
    EXPECT_TRUE(engine.finishRecording({}).isRunning());
    EXPECT_TRUE(state.isFinishing());
  }
  EXPECT_FALSE(state.isFinishing());
  // The job lets go of the writer (and its folder lock) once it has stopped.
  ASSERT_TRUE(test::processEventsUntil([&] {
    return !fs::exists(folder / "recording" / SessionWriter::inProgressFilename) ||
           !recoverInterruptedSessions(home.inProgress()).empty();
  }));
  // "recovered" when the finish stopped part-way (as it does unless it was very quick).
  const RecordingSession session = readRecordingSessionFile(folder / "recording" / "metadata.json");
  EXPECT_TRUE(session.state == "recovered" || session.state == "complete") << session.state;
  EXPECT_EQ(test::pictureCount(folder / "recording" / SessionWriter::videoFilename), 300);
}

// A stream that ended by itself would leave a recording that records nothing while it still
// shows as running: the engine stops the recording, keeps what was written and says why.
TEST_F(RecordingEngineTest, AStreamThatEndsByItselfStopsTheRecordingAndKeepsWhatWasWritten) {
  state.setMicrophoneEnabled(false);
  RecordingEngine engine(state, platform, clock);
  std::vector<RecordingEngine::StreamStop> stops;
  engine.onStreamStopped = [&](const RecordingEngine::StreamStop& stop) { stops.push_back(stop); };
  engine.startRecording();
  const auto picture = test::solidPicture(32, 32, 0, 200, 0);
  for (int i = 0; i < 5; ++i) {
    platform.screen->deliverFrame(picture, 32, 32, clock.uptimeNs());
    platform.input->click(10, 20, true, clock.uptime, clock.unix);
    clock.advance(0.1);
  }
  const std::size_t seen = platform.calls.size();
  platform.screen->endByItself("the window was closed");
  EXPECT_TRUE(state.isRecording());  // handled on the engine's thread, not inside the stream's call
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(state.isRecording());
  EXPECT_TRUE(state.isFinishing());  // the folder is finished in the background
  ASSERT_TRUE(test::processEventsUntil([&] { return !stops.empty(); }));
  EXPECT_FALSE(state.isFinishing());

  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].error, "the window was closed");
  EXPECT_EQ(stops[0].folder, engine.sessionDirectory());
  EXPECT_FALSE(stops[0].finishError);
  EXPECT_FALSE(state.isRecording());
  EXPECT_EQ(callsSince(seen), (std::vector<std::string>{"screen.stop", "cursor.stop", "input.stop"}));
  const fs::path dir = *engine.sessionDirectory() / "recording";
  const RecordingSession session = readRecordingSessionFile(dir / "metadata.json");
  EXPECT_EQ(session.state, "complete");
  EXPECT_NEAR(session.sessions.at(0).durationMs, 500, 100);  // five pictures, 0.1 s apart
  EXPECT_EQ(test::pictureCount(dir / SessionWriter::videoFilename), 5);
  EXPECT_EQ(readTelemetryFile<MouseClickEvent>(dir / "mouseclicks-0.json").size(), 5u);
  EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));

  // The recording is over: a later stop or report does nothing.
  EXPECT_FALSE(engine.stopRecording());
  platform.screen->endByItself("the connection to the X display was lost");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(stops.size(), 1u);
}

// A recording whose screen stream let pictures pass (ticks it missed while the machine was
// busy) says so as it is finished, counting them with the pictures its movie holds; one that
// lost none says nothing.
TEST_F(RecordingEngineTest, AFinishedRecordingSaysHowManyPicturesTheBusyMachineLeftOut) {
  state.setMicrophoneEnabled(false);
  const auto picture = test::solidPicture(32, 32, 0, 200, 0);
  const struct {
    int missed;
    std::optional<std::string> notice;
  } cases[] = {
      {0, std::nullopt},
      {1, "The machine was busy: 1 of 6 pictures was left out"},
      {57, "The machine was busy: 57 of 62 pictures were left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missed);
    RecordingEngine engine(state, platform, clock);
    engine.startRecording();
    for (int i = 0; i < 5; ++i) {
      platform.screen->deliverFrame(picture, 32, 32, clock.uptimeNs());
      if (i == 2) platform.screen->missPictures(c.missed);
      clock.advance(0.1);
    }
    std::optional<RecordingEngine::Finished> finished;
    engine.finishRecording([&](const RecordingEngine::Finished& outcome) { finished = outcome; });
    ASSERT_TRUE(test::processEventsUntil([&] { return finished.has_value(); }));
    ASSERT_TRUE(finished->folder);
    EXPECT_EQ(finished->notice, c.notice);
  }
}

// A microphone unplugged during a recording does not end it: the user is told at once, what
// the microphone recorded is kept, and its file runs on in silence to the end of the
// recording, in step with the movie.
TEST_F(RecordingEngineTest, AnUnpluggedMicrophoneIsToldAndItsFileRunsOnInSilenceToTheEnd) {
  state.setMicrophoneEnabled(true);
  RecordingEngine engine(state, platform, clock);
  std::vector<std::string> told;
  engine.onInputLost = [&](const std::string& message) { told.push_back(message); };
  engine.startRecording();
  const auto picture = test::solidPicture(32, 32, 0, 200, 0);
  const int rate = 16000;
  // Ten pictures and ten blocks of sound a second.
  auto record = [&](double seconds, bool sound) {
    for (int i = 0; i < seconds * 10; ++i) {
      platform.screen->deliverFrame(picture, 32, 32, clock.uptimeNs());
      if (sound) platform.microphone->deliver(std::vector<float>(rate / 10, 0.5f), rate, clock.uptimeNs());
      clock.advance(0.1);
    }
  };
  record(2, true);
  platform.microphone->loseInput("USB Microphone");
  EXPECT_TRUE(told.empty());  // handled on the engine's thread, not inside the source's call
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(told, std::vector<std::string>{"The microphone was disconnected: USB Microphone. The recording "
                                           "goes on with silence in its place from 00:02."});
  EXPECT_TRUE(state.isRecording());
  record(3, false);
  engine.pauseRecording();  // a pause at the end: the recording ends where it began
  clock.advance(4);
  const auto folder = engine.stopRecording();
  ASSERT_TRUE(folder);
  EXPECT_EQ(told.size(), 1u);

  const fs::path dir = *folder / "recording";
  EXPECT_EQ(test::pictureCount(dir / SessionWriter::videoFilename), 50);
  auto decoder = media::AudioDecoder::open(dir / SessionWriter::micFilename, media::AudioFormat{rate, 1});
  ASSERT_TRUE(decoder) << decoder.error().message;
  std::vector<float> samples;
  media::AudioBuffer buffer;
  for (auto more = decoder->read(buffer); more && *more; more = decoder->read(buffer))
    samples.insert(samples.end(), buffer.float32.begin(), buffer.float32.begin() + buffer.frameCount);
  // From the first block to the pause: five seconds (up to a whole AAC frame more), the last
  // three silent.
  EXPECT_NEAR(static_cast<double>(samples.size()) / rate, 5.0 + 512.0 / rate, 512.0 / rate + 0.01);
  float before = 0, after = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double at = static_cast<double>(i) / rate;
    if (at > 0.1 && at < 1.9) before = std::max(before, std::fabs(samples[i]));
    if (at > 2.1) after = std::max(after, std::fabs(samples[i]));
  }
  EXPECT_GT(before, 0.4f);
  EXPECT_LT(after, 0.01f);
}

TEST_F(RecordingEngineTest, AStreamEndThatComesAsTheRecordingStopsIsIgnored) {
  RecordingEngine engine(state, platform, clock);
  int reports = 0;
  engine.onStreamStopped = [&](const RecordingEngine::StreamStop&) { ++reports; };
  engine.startRecording();
  platform.screen->endByItself("the window was closed");
  EXPECT_TRUE(engine.stopRecording());  // the user's stop comes first
  // A second recording of the same engine is not stopped by the first one's report.
  engine.startRecording();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(state.isRecording());
  EXPECT_TRUE(engine.stopRecording());

  // An engine dropped with a report on its way: the report goes with it.
  {
    RecordingEngine dropped(state, platform, clock);
    dropped.onStreamStopped = [&](const RecordingEngine::StreamStop&) { ++reports; };
    dropped.startRecording();
    platform.screen->endByItself("the window was closed");
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(reports, 0);
}

TEST_F(RecordingEngineTest, AFailedFinishClearsTheFlagsAndKeepsTheFolderRecoverable) {
  RecordingEngine engine(state, platform, clock);
  engine.startRecording();
  platform.input->click(5, 5, true, clock.uptime, clock.unix);
  const fs::path dir = engine.sessionWriter()->recordingDir();
  // metadata.json cannot be written where a folder of that name stands.
  fs::create_directory(dir / "metadata.json");
  clock.advance(1);

  try {
    engine.stopRecording();
    FAIL() << "finishing should fail";
  } catch (const RecordingError& e) {
    EXPECT_EQ(e.code(), RecordingError::Code::sessionWriterFailed);
    EXPECT_NE(std::string(e.what()).find("metadata.json"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(state.isRecording());
  EXPECT_FALSE(state.isPaused());
  EXPECT_FALSE(engine.stopRecording());
  // The other files were written all the same, and the folder still says it is unfinished.
  EXPECT_EQ(readTelemetryFile<MouseClickEvent>(dir / "mouseclicks-0.json").size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "mousemoves-0.json"));
  EXPECT_TRUE(fs::exists(dir / "cursors.json"));
  EXPECT_TRUE(fs::exists(dir / SessionWriter::inProgressFilename));
  EXPECT_TRUE(fs::exists(dir / "mouseclicks-0.jsonl"));
}

}  // namespace
}  // namespace korvane
