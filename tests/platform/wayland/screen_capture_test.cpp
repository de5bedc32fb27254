#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture/app_state.h"
#include "capture/recording_clock.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/media/media_info.h"
#include "platform/pulse/microphone_capture.h"
#include "platform/pulse/system_audio.h"
#include "platform/wayland/wayland_capability_checks.h"
#include "platform/wayland/wayland_capture_platform.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "support/memory_sinks.h"
#include "support/private_session_bus.h"
#include "wayland_test_support.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRed = 0xE02020, kGreen = 0x20C020, kBlue = 0x2020E0, kWhite = 0xFFFFFF;
constexpr std::uint32_t kBackground = 0x204060;

// Keeps the portal's restore token in memory and counts what was kept.
struct MemoryTokens {
  std::shared_ptr<std::vector<std::string>> saved = std::make_shared<std::vector<std::string>>();
  RestoreTokenStore store() const {
    RestoreTokenStore tokens;
    tokens.load = [saved = saved](const std::string&) {
      return saved->empty() ? std::string() : saved->back();
    };
    tokens.save = [saved = saved](const std::string&, const std::string& token) { saved->push_back(token); };
    return tokens;
  }
};

// Points the recordings' working folder at a temporary folder.
using test::ScopedDataHome;

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint32_t luma(std::uint32_t rgb) {
  return (299 * (rgb >> 16 & 0xFF) + 587 * (rgb >> 8 & 0xFF) + 114 * (rgb & 0xFF)) / 1000;
}

// True when `rgb` is nearer in brightness to `expected` than to `other`.
bool brighterLike(std::uint32_t rgb, std::uint32_t expected, std::uint32_t other) {
  const int l = static_cast<int>(luma(rgb));
  return std::abs(l - static_cast<int>(luma(expected))) < std::abs(l - static_cast<int>(luma(other)));
}

struct Session {
  Session() { test::requireWaylandSession(); }
};

// When the stop was asked for: between these uptimes.
struct StopTimes {
  double fromMs = 0, toMs = 0;
};

double uptimeMs() {
  return RecordingClock::system().uptimeSeconds() * 1000;
}

// Records with the engine on the session's portal until `ticks` of the stream's clock passed
// and the stream has handed a picture on: the ticks run on the clock, and a busy desktop may
// send its first picture after them.
std::optional<fs::path> record(WaylandCapturePlatform& platform, AppState& state, std::int64_t ticks,
                               WaylandScreenCaptureManager::Statistics* statistics = nullptr,
                               std::int64_t* written = nullptr, StopTimes* stop = nullptr) {
  RecordingEngine engine(state, platform);
  engine.startRecording();
  EXPECT_TRUE(state.isRecording());
  auto* stream = dynamic_cast<WaylandScreenCaptureManager*>(engine.screenCaptureManager());
  if (!stream) {
    ADD_FAILURE() << "not the Wayland stream";
    return std::nullopt;
  }
  EXPECT_TRUE(test::waitUntil([&] {
    const auto s = stream->statistics();
    return s.framesDelivered > 0 && s.framesDelivered + s.framesMissed >= ticks;
  }));
  if (statistics) *statistics = stream->statistics();
  const auto writer = engine.sessionWriter();
  const double stopFromMs = uptimeMs();
  const std::optional<fs::path> folder = engine.stopRecording();
  if (stop) *stop = StopTimes{stopFromMs, uptimeMs()};
  // Pictures handed over while the recording stopped count too: read again once the stream is
  // stopped (the writer wrote them).
  if (statistics && engine.screenCaptureManager() == stream) *statistics = stream->statistics();
  if (written) *written = writer->videoFrameCount();
  return folder;
}

TEST(WaylandRecording, ADisplayRecordingShowsTheClientWhereItIsAtTheOutputsSizeAndRate) {
  Session session;
  test::WaylandTestClient client(100, 200, 400, 300);
  ScopedDataHome home;
  MemoryTokens tokens;
  WaylandCapturePlatform::Options options;
  options.restoreTokens = tokens.store();
  WaylandCapturePlatform platform(options);
  AppState state;
  state.setMicrophoneEnabled(false);
  state.setSystemAudioEnabled(false);
  state.setCaptureMode(CaptureMode::display);

  WaylandScreenCaptureManager::Statistics statistics;
  std::int64_t written = 0;
  StopTimes stop;
  const auto folder = record(platform, state, 600, &statistics, &written, &stop);  // 10 s at 60 a second
  ASSERT_TRUE(folder);
  const fs::path movie = *folder / "recording" / SessionWriter::videoFilename;
  const auto frames = test::readFrames(movie);
  ASSERT_FALSE(frames.empty());

  // The output's size and rate: 10 s of pictures on the 1/60 s ticks (10 units of the 600-a-second
  // time scale apart, or a multiple where a tick was missed). Whether a loaded machine keeps up
  // with every tick is bench_capture's to measure.
  EXPECT_EQ(frames.back().width, 1280);
  EXPECT_EQ(frames.back().height, 720);
  EXPECT_EQ(static_cast<std::int64_t>(frames.size()), written);
  EXPECT_LE(written, statistics.framesDelivered);
  EXPECT_GE(statistics.framesDelivered + statistics.framesMissed, 600);
  std::int64_t offGrid = 0;
  for (const auto& frame : frames) {
    const double ticks = frame.time.seconds() * 60;
    if (std::fabs(ticks - std::round(ticks)) > 0.01) ++offGrid;
  }
  EXPECT_EQ(offGrid, 0);
  // The movie lasts from its first picture to the stop, which metadata.json tells as the session.
  const RecordingSession metadata = readRecordingSessionFile(*folder / "recording" / "metadata.json");
  ASSERT_EQ(metadata.sessions.size(), 1u);
  const SessionInfo& span = metadata.sessions[0];
  EXPECT_GE(span.processTimeEndMs, stop.fromMs - 1);
  EXPECT_LE(span.processTimeEndMs, stop.toMs + 1);
  const auto probed = media::probe(movie);
  ASSERT_TRUE(probed && probed->duration);
  EXPECT_NEAR(probed->duration->seconds() * 1000, span.processTimeEndMs - span.processTimeStartMs, 2);
  EXPECT_GE(probed->duration->seconds(), 599.0 / 60);  // from the first tick past the 600th
  std::printf("[          ] %lld pictures, %lld repeated, %lld ticks missed, %lld written\n",
              static_cast<long long>(statistics.framesDelivered),
              static_cast<long long>(statistics.framesRepeated),
              static_cast<long long>(statistics.framesMissed), static_cast<long long>(written));

  // The client's quadrants where sway put it, the background around it.
  const auto& last = frames.back();
  EXPECT_PRED2(test::sameColour, test::colourAt(last, 150, 250), kRed);
  EXPECT_PRED2(test::sameColour, test::colourAt(last, 450, 250), kGreen);
  EXPECT_PRED2(test::sameColour, test::colourAt(last, 150, 450), kBlue);
  EXPECT_PRED2(test::sameColour, test::colourAt(last, 450, 450), kWhite);
  EXPECT_PRED2(test::sameColour, test::colourAt(last, 90, 190), kBackground);
  EXPECT_PRED2(test::sameColour, test::colourAt(last, 510, 510), kBackground);
  EXPECT_PRED2(test::sameColour, test::colourAt(last, 1200, 680), kBackground);

  // Nothing can be known of clicks and keys; the standard cursors are there all the same.
  const fs::path recording = *folder / "recording";
  EXPECT_TRUE(decodeTelemetry<MouseClickEvent>(readFile(recording / MouseClickEvent::fileName)).empty());
  EXPECT_TRUE(fs::exists(recording / "cursors" / "arrow.png"));
}

TEST(WaylandRecording, AnAreaIsCroppedExactlyAndTheNextRecordingIsNotAskedAgain) {
  Session session;
  test::WaylandTestClient client(100, 200, 400, 300);  // quadrants meet at (300, 350)
  ScopedDataHome home;
  MemoryTokens tokens;
  WaylandCapturePlatform::Options options;
  options.restoreTokens = tokens.store();
  WaylandCapturePlatform platform(options);
  AppState state;
  state.setMicrophoneEnabled(false);
  state.setSystemAudioEnabled(false);
  state.setCaptureMode(CaptureMode::area);
  state.setSelectedAreaRect(RectD{250, 300, 100, 100});

  const int askedBefore = test::chooserCalls();
  const auto first = record(platform, state, 30);
  ASSERT_TRUE(first);
  EXPECT_EQ(test::chooserCalls(), askedBefore + 1);  // the portal asked which output
  ASSERT_EQ(tokens.saved->size(), 1u);
  ASSERT_FALSE(tokens.saved->back().empty()) << "the portal gave no restore token";

  const auto frames = test::readFrames(*first / "recording" / SessionWriter::videoFilename);
  ASSERT_FALSE(frames.empty());
  const auto& picture = frames.back();
  ASSERT_EQ(picture.width, 100);
  ASSERT_EQ(picture.height, 100);
  EXPECT_PRED2(test::sameColour, test::colourAt(picture, 10, 10), kRed);
  EXPECT_PRED2(test::sameColour, test::colourAt(picture, 90, 10), kGreen);
  EXPECT_PRED2(test::sameColour, test::colourAt(picture, 10, 90), kBlue);
  EXPECT_PRED2(test::sameColour, test::colourAt(picture, 90, 90), kWhite);
  // The quadrants meet at (50, 50) of the area, to the pixel.
  for (const int y : {0, 10, 40}) {
    EXPECT_PRED3(brighterLike, test::colourAt(picture, 49, y), kRed, kGreen) << "row " << y;
    EXPECT_PRED3(brighterLike, test::colourAt(picture, 50, y), kGreen, kRed) << "row " << y;
  }
  for (const int x : {0, 10, 40}) {
    EXPECT_PRED3(brighterLike, test::colourAt(picture, x, 49), kRed, kBlue) << "column " << x;
    EXPECT_PRED3(brighterLike, test::colourAt(picture, x, 50), kBlue, kRed) << "column " << x;
  }

  // The second recording restores the choice with the token: no question.
  const auto second = record(platform, state, 30);
  ASSERT_TRUE(second);
  EXPECT_EQ(test::chooserCalls(), askedBefore + 1);
  ASSERT_EQ(tokens.saved->size(), 2u);
  EXPECT_FALSE(tokens.saved->back().empty());
}

TEST(WaylandRecording, WithoutAPortalTheStartFailsSayingWhatIsMissing) {
  Session session;
  test::PrivateSessionBus emptyBus;  // nothing runs on it
  struct Case {
    const char* what;
    std::function<QDBusConnection()> bus;
    CaptureMode mode;
    const char* message;
  };
  const Case cases[] = {
      {"no session bus",
       [] {
         return QDBusConnection::connectToBus(QString("unix:path=/nonexistent/korvane-bus"),
                                              "korvane-no-bus");
       },
       CaptureMode::display, "D-Bus session bus"},
      {"no portal on the bus", [&] { return emptyBus.connect("korvane-empty-bus"); }, CaptureMode::display,
       "no desktop portal is running (xdg-desktop-portal"},
      {"a window, which the wlroots portal cannot share", [] { return QDBusConnection::sessionBus(); },
       CaptureMode::window, "cannot share a single window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedDataHome home;
    WaylandCapturePlatform::Options options;
    options.bus = c.bus();
    options.restoreTokens = MemoryTokens().store();
    WaylandCapturePlatform platform(options);
    AppState state;
    state.setMicrophoneEnabled(false);
    state.setSystemAudioEnabled(false);
    state.setCaptureMode(c.mode);
    state.setSelectedWindowID(WaylandCapturePlatform::kChosenWindowID);
    RecordingEngine engine(state, platform);
    try {
      engine.startRecording();
      ADD_FAILURE() << "the recording started";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(engine.sessionDirectory());  // the folder is gone
  }
}

TEST(WaylandCapabilityChecks, ScreenRecordingNeedsThePortalAndInputIsNeverThere) {
  Session session;
  PermissionManager permissions(waylandCapabilityChecks());
  EXPECT_TRUE(permissions.screenRecordingGranted());
  EXPECT_FALSE(permissions.accessibilityGranted());  // reported, not left to fail at the start
  test::PrivateSessionBus emptyBus;
  EXPECT_FALSE(portalCanShareScreen(emptyBus.connect("korvane-check-bus")));
}

TEST(WaylandScreenStream, TheCursorsMetadataLandsInTheTelemetryOnItsPicturesTick) {
  Session session;
  test::TestVideoSource source(320, 240, 60);
  test::MemorySinks sinks;
  WaylandScreenCaptureManager::Options options;
  options.pipeWireNode = source.nodeId();
  WaylandScreenCaptureManager stream(sinks.sinks(), options);
  // The stream's 320 × 240 pixels show a display of 160 × 120 points at (1000, 500).
  const ShareableDisplay display{7, 160, 120, RectD{1000, 500, 160, 120}};
  stream.startCapture(ContentFilter::displayExcludingWindows(display, {}), display, false,
                      CaptureMode::display, std::nullopt);
  ASSERT_TRUE(test::waitUntil([&] { return stream.statistics().cursorSamples >= 40; }));
  stream.stopCapture();

  const auto pictures = sinks.display->pictures();
  const auto moves = sinks.telemetry->moves();
  ASSERT_GE(moves.size(), 40u);
  std::size_t matched = 0;
  for (const MouseMoveEvent& move : moves) {
    // The picture handed over at the same instant: the one the position came with.
    const auto picture = std::find_if(pictures.begin(), pictures.end(), [&](const auto& p) {
      return std::llabs(p.uptimeNs - std::llround(move.processTimeMs * 1e6)) < 1000;
    });
    ASSERT_NE(picture, pictures.end()) << "no picture at " << move.processTimeMs << " ms";
    const std::uint8_t* pixel = picture->picture.image.planes[0];
    const std::uint32_t n = pixel[2] << 16 | pixel[1] << 8 | pixel[0];
    EXPECT_DOUBLE_EQ(move.x, 1000 + test::TestVideoSource::cursorX(n) * 0.5) << "picture " << n;
    EXPECT_DOUBLE_EQ(move.y, 500 + test::TestVideoSource::cursorY(n) * 0.5) << "picture " << n;
    ++matched;
  }
  EXPECT_EQ(matched, moves.size());

  // The cursor's picture, once.
  const auto images = sinks.telemetry->images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images.begin()->first.rfind("cursor-", 0), 0u);
}

// A desktop hands the screen over the moment a stream starts, and nothing more while it stays
// still; on a busy machine that is before the start has worked out the area's crop.
TEST(WaylandScreenStream, ThePictureHandedOverBeforeTheCropIsKnownIsTheMoviesFromTheStartToTheStop) {
  Session session;
  test::TestVideoSource source(320, 240, 60, test::TestVideoSource::Pictures::still);
  test::MemorySinks sinks;
  WaylandScreenCaptureManager::Options options;
  options.pipeWireNode = source.nodeId();
  WaylandScreenCaptureManager* starting = nullptr;
  // The start is held until the stream has handed the screen over, which it then sends no more.
  options.connected = [&] {
    EXPECT_TRUE(test::waitUntil([&] { return starting->statistics().picturesReceived >= 1; }));
    source.stop();
  };
  WaylandScreenCaptureManager stream(sinks.sinks(), options);
  starting = &stream;
  // 40 × 30 points at (20, 10) of a display of 160 × 120 points: 80 × 60 of the stream's pixels.
  const ShareableDisplay display{7, 160, 120, RectD{1000, 500, 160, 120}};
  stream.startCapture(ContentFilter::displayExcludingWindows(display, {}), display, false, CaptureMode::area,
                      RectD{20, 10, 40, 30});
  ASSERT_TRUE(test::waitUntil([&] {
    const auto s = stream.statistics();
    return s.framesDelivered + s.framesMissed >= 30;
  }));
  stream.stopCapture();

  const auto statistics = stream.statistics();
  EXPECT_FALSE(stream.stopNotice());
  // On every tick from the first, the recording's start, to the stop: cut to the area.
  const auto pictures = sinks.display->pictures();
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures.front().uptimeNs, stream.firstFrameUptimeNs());
  EXPECT_EQ(static_cast<std::int64_t>(pictures.size()), statistics.framesDelivered);
  for (const auto& picture : pictures) {
    EXPECT_EQ(picture.picture.image.width, 80);
    EXPECT_EQ(picture.picture.image.height, 60);
  }
  // The cursor that came with it, on the first tick.
  const auto moves = sinks.telemetry->moves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_NEAR(moves[0].processTimeMs * 1e6, static_cast<double>(stream.firstFrameUptimeNs()), 1000);
  EXPECT_DOUBLE_EQ(moves[0].x, 1000 + test::TestVideoSource::cursorX(0) * 0.5);
  EXPECT_DOUBLE_EQ(moves[0].y, 500 + test::TestVideoSource::cursorY(0) * 0.5);
}

TEST(WaylandSession, MicrophoneAndSystemAudioGoThroughPipeWiresPulseService) {
  Session session;
  const std::string server = std::getenv("PULSE_SERVER");
  auto played = std::make_shared<test::MemoryAudioSink>();
  auto heard = std::make_shared<test::MemoryAudioSink>();
  SystemAudioCapture system(server, played);
  system.start();
  // An input that hears the sink (a monitor itself is not taken as a microphone).
  const std::string sink = std::getenv("KORVANE_TEST_SINK");
  QProcess pactl;
  pactl.start("pactl", {"load-module", "module-remap-source",
                        QString::fromStdString("master=" + sink + ".monitor"), "source_name=korvane_heard"});
  ASSERT_TRUE(pactl.waitForFinished() && pactl.exitCode() == 0) << pactl.readAllStandardError().toStdString();
  PulseMicrophoneCapture microphone(heard, server);
  microphone.startCapture("korvane_heard");
  ASSERT_TRUE(microphone.input()) << "the microphone took no input";

  // A tone of 2 s into the session's default sink.
  test::TempDir dir;
  const fs::path toneFile = dir.path() / "tone.raw";
  {
    std::vector<std::int16_t> tone(48000 * 2 * 2);
    for (std::size_t i = 0; i < tone.size() / 2; ++i)
      tone[2 * i] = tone[2 * i + 1] =
          static_cast<std::int16_t>(12000 * std::sin(double(i) * 2 * M_PI * 440 / 48000));
    std::ofstream(toneFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
  }
  QProcess player;
  player.start("paplay", {"--raw", "--format=s16le", "--rate=48000", "--channels=2",
                          QString::fromStdString(toneFile.string())});
  ASSERT_TRUE(player.waitForStarted());

  const auto loud = [](const test::MemoryAudioSink& sink) {
    for (const auto& block : sink.blocks())
      for (float sample : block.interleaved)
        if (std::fabs(sample) > 0.2f) return true;
    return false;
  };
  EXPECT_TRUE(test::waitUntil([&] { return loud(*played) && loud(*heard); }));
  player.waitForFinished();
  microphone.stopCapture();
  system.stop();
}

}  // namespace
}  // namespace korvane
