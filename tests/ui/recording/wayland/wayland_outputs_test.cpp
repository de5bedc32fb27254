// On a Wayland desktop with two outputs: the panel's display menu lists the compositor's
// outputs, the pick reaches the desktop portal's session (asked for with what to choose, kept
// with a token of its own, refused when another output is shared), and the area selection
// covers the chosen output alone.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "capture/app_state.h"
#include "capture/recording_clock.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/media/media_info.h"
#include "platform/wayland/wayland_capture_platform.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "platform/x11/window_manager.h"
#include "support/temp_dir.h"
#include "ui/recording/area_selection.h"
#include "ui/recording/recording_panel.h"
#include "ui/recording/teleprompter.h"
#include "x11_test_support.h"

namespace korvane::ui::recording {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFirstBackground = 0x204060, kSecondBackground = 0x602040;

void requireSession() {
  for (const char* name :
       {"WAYLAND_DISPLAY", "SWAYSOCK", "KORVANE_TEST_CHOOSER_LOG", "KORVANE_TEST_CHOOSER_ANSWER"})
    ASSERT_TRUE(std::getenv(name) && *std::getenv(name))
        << name << " is not set: run under scripts/with-test-services --wayland";
  ASSERT_EQ(QGuiApplication::screens().size(), 2)
      << "the session has not two outputs (KORVANE_WAYLAND_OUTPUT2)";
}

int chooserCalls() {
  std::ifstream in(std::getenv("KORVANE_TEST_CHOOSER_LOG"));
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// What the user picks in the desktop's prompt.
void pickInPrompt(const std::string& output) {
  std::ofstream(std::getenv("KORVANE_TEST_CHOOSER_ANSWER")) << output << "\n";
}

std::string swayTree() {
  QProcess process;
  process.start("swaymsg", {"-t", "get_tree"});
  EXPECT_TRUE(process.waitForFinished(30000));
  return process.readAllStandardOutput().toStdString();
}

// The output and fullscreen state of this process's windows, from sway's tree.
struct Placed {
  std::string output;
  bool fullscreen = false;
};
void collect(const QJsonObject& node, const std::string& output, std::vector<Placed>& found) {
  const std::string here =
      node.value("type").toString() == "output" ? node.value("name").toString().toStdString() : output;
  if (node.value("pid").toInt() == getpid() && node.contains("app_id"))
    found.push_back({here, node.value("fullscreen_mode").toInt() != 0});
  for (const char* children : {"nodes", "floating_nodes"})
    for (const QJsonValue child : node.value(children).toArray()) collect(child.toObject(), here, found);
}
std::vector<Placed> ourWindows() {
  std::vector<Placed> found;
  collect(QJsonDocument::fromJson(QByteArray::fromStdString(swayTree())).object(), {}, found);
  return found;
}

double uptimeMs() {
  return RecordingClock::system().uptimeSeconds() * 1000;
}

// Keeps restore tokens in memory, one for each output.
struct MemoryTokens {
  std::shared_ptr<std::map<std::string, std::string>> saved =
      std::make_shared<std::map<std::string, std::string>>();
  RestoreTokenStore store() const {
    RestoreTokenStore tokens;
    tokens.load = [saved = saved](const std::string& output) {
      const auto found = saved->find(output);
      return found == saved->end() ? std::string() : found->second;
    };
    tokens.save = [saved = saved](const std::string& output, const std::string& token) {
      (*saved)[output] = token;
    };
    return tokens;
  }
};

// A panel on the Wayland capture platform, as the application makes it there.
struct WaylandPanel {
  WaylandPanel()
      : data(dir.path() / "data"),
        registry(0),
        settings(QString::fromStdString((dir.path() / "settings.ini").string()), QSettings::IniFormat) {
    WaylandCapturePlatform::Options options;
    options.restoreTokens = tokens.store();
    platform = std::make_unique<WaylandCapturePlatform>(options);
    state.setMicrophoneEnabled(false);
    state.setSystemAudioEnabled(false);
    services.appState = &state;
    services.platform = platform.get();
    services.displays = &platform->displayManager();
    services.windows = &registry;
    services.settings = &settings;
    services.log = [](const std::string&) {};
    services.wayland = RecordingPanelServices::Wayland{WaylandCapturePlatform::kChosenWindowID};
    services.watchChoiceNotices = [this](std::function<void(const std::string&)> panelNotice) {
      platform->setChoiceNotice([this, panelNotice](const std::string& notice) {
        notices.push_back(notice);
        panelNotice(notice);
        shownNotice = panel->choiceNoticeLine()->text().toStdString();
      });
    };
    panel = std::make_unique<HUDContentView>(services);
    panel->restoreChoices();
  }
  ~WaylandPanel() { panel.reset(); }

  std::uint32_t idOf(const std::string& name) const {
    for (const DisplayInfo& row : platform->displayManager().displayInfos())
      if (row.name == name) return row.displayID;
    ADD_FAILURE() << "no output " << name;
    return 0;
  }

  struct Recorded {
    fs::path folder;
    double startMs = 0;                   // the stream's first tick, where the movie starts
    double stopFromMs = 0, stopToMs = 0;  // the stop was asked for between these
    WaylandScreenCaptureManager::Statistics statistics;
    std::optional<std::string> notice;  // what the engine handed on with the folder for the user
  };
  // Records until `enough` holds of the stream, then stops. Nothing on the outputs is drawn
  // meanwhile: the desktop sends no picture of a still output that it shared before. Unless
  // `pointer` names a point of the layout: there the pointer moves to and fro until the first
  // picture has come, as on a desktop in use (the cursor is drawn into the pictures, so each
  // move is a new one). PipeWire can lose the first picture the desktop sends before the
  // stream's link runs, and a still output that was never shared sends no other.
  std::optional<Recorded> recordUntil(const std::function<bool(const WaylandScreenCaptureManager&)>& enough,
                                      std::optional<QPoint> pointer = std::nullopt) {
    RecordingEngine engine(state, *platform);
    engine.startRecording();
    auto* stream = dynamic_cast<WaylandScreenCaptureManager*>(engine.screenCaptureManager());
    if (!stream) {
      ADD_FAILURE() << "not the Wayland stream";
      return std::nullopt;
    }
    Recorded recorded;
    int moves = 0;
    EXPECT_TRUE(korvane::test::waitUntil([&] {
      if (pointer && stream->firstFrameUptimeNs() < 0) {
        const int step = moves++ % 2;
        QProcess::execute("swaymsg", {"seat", "-", "cursor", "set", QString::number(pointer->x() + step),
                                      QString::number(pointer->y() + step)});
      }
      return stream->firstFrameUptimeNs() >= 0 && enough(*stream);
    }));
    recorded.startMs = static_cast<double>(stream->firstFrameUptimeNs()) / 1e6;
    recorded.stopFromMs = uptimeMs();
    std::optional<RecordingEngine::Finished> finished;
    engine.finishRecording([&](const RecordingEngine::Finished& outcome) { finished = outcome; });
    recorded.stopToMs = uptimeMs();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, 60000));
    recorded.statistics = stream->statistics();
    if (!finished || !finished->folder) return std::nullopt;
    recorded.folder = *finished->folder;
    recorded.notice = finished->notice;
    return recorded;
  }
  // Records until the stream has handed over 20 pictures; the folder. `pointer`: see recordUntil.
  std::optional<fs::path> record(std::optional<QPoint> pointer = std::nullopt) {
    const auto recorded = recordUntil(
        [](const WaylandScreenCaptureManager& stream) { return stream.statistics().framesDelivered >= 20; },
        pointer);
    if (!recorded) return std::nullopt;
    return recorded->folder;
  }

  korvane::test::TempDir dir;
  struct DataHome {
    explicit DataHome(const fs::path& path) : previous(std::getenv("XDG_DATA_HOME")) {
      setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() { setenv("XDG_DATA_HOME", previous.c_str(), 1); }
    std::string previous;
  } data;
  WindowManager registry;
  QSettings settings;
  AppState state;
  MemoryTokens tokens;
  std::unique_ptr<WaylandCapturePlatform> platform;
  RecordingPanelServices services;
  std::unique_ptr<HUDContentView> panel;
  std::vector<std::string> notices;
  std::string shownNotice;
};

media::VideoFrame lastFrame(const fs::path& folder) {
  const auto frames = korvane::test::readFrames(folder / "recording" / SessionWriter::videoFilename);
  EXPECT_FALSE(frames.empty());
  return frames.empty() ? media::VideoFrame{} : frames.back();
}

TEST(WaylandDisplayMenu, ListsTheOutputsAndThePickReachesThePortalWithWhatToChoose) {
  requireSession();
  WaylandPanel rig;
  HUDContentView& panel = *rig.panel;
  QStringList entries;
  for (QAction* a : panel.sourceMenuButton()->menu()->actions()) entries << a->text();
  ASSERT_EQ(entries, (QStringList{"HEADLESS-1 (1280x720)", "HEADLESS-2 (800x600)"}));
  EXPECT_TRUE(panel.sourceMenuPresent());

  // The second output, never shared before: the portal asks, and the panel says what to pick.
  panel.chooseDisplay(rig.idOf("HEADLESS-2"));
  EXPECT_EQ(panel.sourceMenuButton()->text(), "HEADLESS-2");
  pickInPrompt("HEADLESS-2");
  const int asked = chooserCalls();
  const auto second = rig.record();
  ASSERT_TRUE(second);
  EXPECT_EQ(chooserCalls(), asked + 1);
  ASSERT_EQ(rig.notices, (std::vector<std::string>{"Your desktop asks which screen to share: choose "
                                                   "HEADLESS-2 (800×600)."}));
  EXPECT_EQ(rig.shownNotice, rig.notices.front());
  media::VideoFrame picture = lastFrame(*second);
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 600);
  EXPECT_PRED2(korvane::test::sameColour, korvane::test::colourAt(picture, 400, 300), kSecondBackground);
  EXPECT_FALSE(rig.tokens.saved->at("HEADLESS-2").empty());

  // Again: its token shares it without a question, whatever the prompt would answer.
  pickInPrompt("HEADLESS-1");
  const auto again = rig.record();
  ASSERT_TRUE(again);
  EXPECT_EQ(chooserCalls(), asked + 1);
  EXPECT_EQ(rig.notices.size(), 1u);
  EXPECT_EQ(lastFrame(*again).width, 800);

  // The first output, with the other one picked in the prompt: refused, saying what to pick.
  panel.chooseDisplay(rig.idOf("HEADLESS-1"));
  pickInPrompt("HEADLESS-2");
  try {
    rig.record();
    ADD_FAILURE() << "another output than the one chosen was recorded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "The desktop shared HEADLESS-2 (800×600), not HEADLESS-1 (1280×720). Click Record again and "
                 "choose HEADLESS-1 in your desktop's prompt.");
  }
  EXPECT_FALSE(rig.state.isRecording());
  EXPECT_EQ(rig.notices.back(), "Your desktop asks which screen to share: choose HEADLESS-1 (1280×720).");

  pickInPrompt("HEADLESS-1");
  const auto first = rig.record();
  ASSERT_TRUE(first);
  picture = lastFrame(*first);
  EXPECT_EQ(picture.width, 1280);
  EXPECT_EQ(picture.height, 720);
  EXPECT_PRED2(korvane::test::sameColour, korvane::test::colourAt(picture, 1000, 600), kFirstBackground);
}

TEST(WaylandAreaSelection, CoversTheChosenOutputAloneAndRecordsTheAreaCutFromIt) {
  requireSession();
  WaylandPanel rig;
  HUDContentView& panel = *rig.panel;
  const std::uint32_t second = rig.idOf("HEADLESS-2");
  panel.chooseDisplay(second);
  panel.chooseMode(CaptureMode::area);
  ASSERT_TRUE(panel.areaSelector());
  const std::vector<AreaSelectionView*> overlays = panel.areaSelector()->overlays();
  ASSERT_EQ(overlays.size(), 1u);
  AreaSelectionView* overlay = overlays.front();
  EXPECT_EQ(overlay->screen()->name(), "HEADLESS-2");
  // The compositor shows it over the whole of that output.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::vector<Placed> windows = ourWindows();
        return windows.size() == 1 && windows.front().output == "HEADLESS-2" && windows.front().fullscreen;
      },
      30000))
      << swayTree();
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->size() == QSize(800, 600); }, 30000));

  QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(100, 120));
  QTest::mouseMove(overlay, QPoint(200, 200));
  QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(300, 270));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.selectedAreaRect().has_value(); }, 30000));
  EXPECT_EQ(*rig.state.selectedAreaRect(), (RectD{1380, 120, 200, 150}));
  EXPECT_EQ(rig.state.selectedDisplayID(), std::optional<std::uint32_t>(second));
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::area);
  // The overlay is gone from the output before the recording starts, so no picture shows it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ourWindows().empty(); }, 30000)) << swayTree();

  pickInPrompt("HEADLESS-2");
  // The pointer stays on the output, away from the area (1380, 120)–(1580, 270).
  const auto folder = rig.record(QPoint(1900, 550));
  ASSERT_TRUE(folder);
  const media::VideoFrame picture = lastFrame(*folder);
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 150);
  EXPECT_PRED2(korvane::test::sameColour, korvane::test::colourAt(picture, 100, 75), kSecondBackground);
}

// The movie of a recording holds a picture from its start to its stop: metadata.json's session
// runs from the stream's first tick to the stop, and the movie is as long.
void expectMovieFromStartToStop(const WaylandPanel::Recorded& recorded, std::uint32_t background) {
  const fs::path movie = recorded.folder / "recording" / SessionWriter::videoFilename;
  const auto frames = korvane::test::readFrames(movie);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().time.seconds(), 0.0);
  EXPECT_PRED2(korvane::test::sameColour, korvane::test::colourAt(frames.front(), 400, 300), background);
  EXPECT_PRED2(korvane::test::sameColour, korvane::test::colourAt(frames.back(), 400, 300), background);
  const RecordingSession session = readRecordingSessionFile(recorded.folder / "recording" / "metadata.json");
  ASSERT_EQ(session.sessions.size(), 1u);
  const SessionInfo& span = session.sessions[0];
  EXPECT_NEAR(span.processTimeStartMs, recorded.startMs, 1);
  EXPECT_GE(span.processTimeEndMs, recorded.stopFromMs - 1);
  EXPECT_LE(span.processTimeEndMs, recorded.stopToMs + 1);
  const auto probed = media::probe(movie);
  ASSERT_TRUE(probed && probed->duration);
  EXPECT_NEAR(probed->duration->seconds() * 1000, span.processTimeEndMs - span.processTimeStartMs, 2);
}

// The desktop sends a picture of a still output to a program that shared it before only once
// something on it is drawn: the second recording of the output gets none from its stream.
TEST(WaylandStillOutput, RecordedTwiceInARowEachMovieHoldsItsPictureFromTheStartToTheStop) {
  requireSession();
  WaylandPanel rig;
  rig.panel->chooseDisplay(rig.idOf("HEADLESS-1"));
  pickInPrompt("HEADLESS-1");
  const auto first = rig.recordUntil(
      [](const WaylandScreenCaptureManager& stream) { return stream.statistics().framesDelivered >= 30; });
  ASSERT_TRUE(first);
  {
    SCOPED_TRACE("the first recording");
    expectMovieFromStartToStop(*first, kFirstBackground);
  }
  // 10 s of a still screen.
  const auto second = rig.recordUntil([](const WaylandScreenCaptureManager& stream) {
    return uptimeMs() >= static_cast<double>(stream.firstFrameUptimeNs()) / 1e6 + 10'000;
  });
  ASSERT_TRUE(second);
  // Its picture is kept: the user is not told of a recording without one (a busy machine may have
  // them told of the ticks it left out).
  EXPECT_NE(second->notice, std::string(WaylandScreenCaptureManager::kNoPictureMessage));
  std::printf("[          ] the second recording: %lld pictures from the stream\n",
              static_cast<long long>(second->statistics.picturesReceived));
  {
    SCOPED_TRACE("the second recording, of 10 s");
    expectMovieFromStartToStop(*second, kFirstBackground);
    const auto probed = media::probe(second->folder / "recording" / SessionWriter::videoFilename);
    ASSERT_TRUE(probed && probed->duration);
    EXPECT_GE(probed->duration->seconds(), 10.0);
  }
}

// A program that never recorded the output gets no picture of it either while it stays still,
// when the desktop shared it before: the recording stops as any other, with its sound and
// telemetry and without a movie, and says why: in the log, and to the user with the folder.
TEST(WaylandStillOutput, ARecordingThatGetsNoPictureStopsWithItsSoundAndTelemetryAndSaysSo) {
  requireSession();
  {
    WaylandPanel earlier;
    earlier.panel->chooseDisplay(earlier.idOf("HEADLESS-2"));
    pickInPrompt("HEADLESS-2");
    ASSERT_TRUE(earlier.record());
  }
  WaylandPanel rig;
  rig.state.setSystemAudioEnabled(true);
  rig.panel->chooseDisplay(rig.idOf("HEADLESS-2"));
  pickInPrompt("HEADLESS-2");

  static std::vector<std::string> warnings;
  static QtMessageHandler previous = nullptr;
  warnings.clear();
  previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg) warnings.push_back(text.toStdString());
        if (previous) previous(type, context, text);
      });
  // A tone of 1 s into the session's default sink, played once the recording runs.
  korvane::test::TempDir tones;
  const fs::path toneFile = tones.path() / "tone.raw";
  {
    std::vector<std::int16_t> tone(48000 * 2);
    for (std::size_t i = 0; i < tone.size() / 2; ++i)
      tone[2 * i] = tone[2 * i + 1] =
          static_cast<std::int16_t>(12000 * std::sin(double(i) * 2 * M_PI * 440 / 48000));
    std::ofstream(toneFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
  }
  QProcess player;
  const auto recorded = rig.recordUntil([&](const WaylandScreenCaptureManager&) {
    if (player.state() == QProcess::NotRunning && player.exitCode() == 0 && player.program().isEmpty()) {
      player.start("paplay", {"--raw", "--format=s16le", "--rate=48000", "--channels=2",
                              QString::fromStdString(toneFile.string())});
      EXPECT_TRUE(player.waitForStarted());
    }
    return player.waitForFinished(10);
  });
  qInstallMessageHandler(previous);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
  EXPECT_EQ(recorded->statistics.picturesReceived, 0) << "the desktop sent a picture after all";
  EXPECT_EQ(recorded->statistics.framesDelivered, 0);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       std::string(WaylandScreenCaptureManager::kNoPictureMessage)),
            1);
  EXPECT_EQ(recorded->notice, std::string(WaylandScreenCaptureManager::kNoPictureMessage));

  const fs::path dir = recorded->folder / "recording";
  EXPECT_FALSE(fs::exists(dir / SessionWriter::videoFilename));
  EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));  // finished
  for (const std::string_view file :
       {MouseMoveEvent::fileName, MouseClickEvent::fileName, KeystrokeEvent::fileName})
    EXPECT_TRUE(fs::exists(dir / file)) << file;
  EXPECT_TRUE(fs::exists(dir / "cursors.json"));
  EXPECT_TRUE(fs::exists(dir / "cursors" / "arrow.png"));
  // The sound from the start of the stream on, the tone in it.
  const auto sound = media::probe(dir / SessionWriter::systemAudioFilename);
  ASSERT_TRUE(sound && sound->duration) << "no system audio";
  EXPECT_GE(sound->duration->seconds(), 1.0);
  const RecordingSession session = readRecordingSessionFile(dir / "metadata.json");
  std::vector<RecorderChannel::ChannelType> channels;
  for (const RecorderChannel& recorder : session.recorders) channels.push_back(recorder.type);
  EXPECT_EQ(std::count(channels.begin(), channels.end(), RecorderChannel::ChannelType::systemAudio), 1);
  EXPECT_EQ(std::count(channels.begin(), channels.end(), RecorderChannel::ChannelType::display), 0);
}

TEST(WaylandPanelTexts, ThePanelAndTheTeleprompterSayThatKorvanesWindowsAreRecorded) {
  requireSession();
  WaylandPanel rig;
  ASSERT_TRUE(rig.panel->waylandNote());
  EXPECT_EQ(
      rig.panel->waylandNote()->text(),
      "On Wayland, clicks and keystrokes are not recorded: the desktop does not share them with "
      "applications.\nThis panel, the webcam preview and the teleprompter are recorded when they are on the "
      "screen you record.");
  TeleprompterWindowController teleprompter(rig.registry, true);
  teleprompter.showTeleprompter();
  EXPECT_EQ(teleprompter.view()->text().split("\n\n").last(),
            "On Wayland this window appears in your recording when it is on the screen you record: put it on "
            "another screen, or record an area or a window without it.");
  EXPECT_FALSE(teleprompter.view()->text().contains("excluded"));
}

}  // namespace
}  // namespace korvane::ui::recording
