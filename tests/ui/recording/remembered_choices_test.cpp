#include "ui/recording/remembered_choices.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <fstream>

#include "capture/app_state.h"
#include "panel_rig.h"
#include "pulse_test_support.h"
#include "support/temp_dir.h"

namespace korvane::ui::recording {
namespace {

// A settings file as it is on disk, where Booleans are the texts "true" and "false".
struct SettingsFile {
  korvane::test::TempDir dir;
  std::unique_ptr<QSettings> settings;
  explicit SettingsFile(const std::string& body) {
    const auto file = dir / "Korvane.conf";
    std::ofstream(file) << "[General]\n" << body;
    settings = std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
  }
};

// Shows the camera it is asked for, as the preview window would.
class RecordingPresenter : public CameraPreviewPresenter {
 public:
  void show(const std::string& id) override { shown = id; }
  void close() override { shown.reset(); }
  bool isShowing() const override { return shown.has_value(); }
  std::optional<std::string> shown;
};

struct Restored {
  bool mic, systemAudio, webcam;
  std::optional<std::string> camera, microphone;
  CaptureMode mode;
  std::optional<std::string> preview;
};

TEST(RememberedChoices, RestoreTable) {
  const std::vector<AudioDeviceInfo> mics = {{"usb-mic", "USB Mic", 1, 48000, 1},
                                             {"sine", "Sine", 2, 48000, 1}};
  const std::vector<camera::CameraDevice> cameras = {{"cam-a", "Camera A", {}}, {"cam-b", "Camera B", {}}};
  struct Case {
    const char* name;
    std::string file;
    Restored expected;
  };
  const Case cases[] = {
      {"first launch", "", {true, true, false, std::nullopt, "usb-mic", CaptureMode::window, std::nullopt}},
      {"a stale camera while the webcam is on",
       "lastWebcamEnabled=true\nlastWebcamDeviceID=unplugged\n",
       {true, true, true, "cam-a", "usb-mic", CaptureMode::window, "cam-a"}},
      {"a saved camera while the webcam is off",
       "lastWebcamEnabled=false\nlastWebcamDeviceID=cam-b\n",
       {true, true, false, "cam-b", "usb-mic", CaptureMode::window, std::nullopt}},
      {"a stored false and a saved microphone",
       "lastMicrophoneEnabled=false\nlastSystemAudioEnabled=false\nlastMicrophoneDeviceID=sine\n",
       {false, false, false, std::nullopt, "sine", CaptureMode::window, std::nullopt}},
      {"a value that is no Boolean takes the default",
       "lastSystemAudioEnabled=banana\nlastWebcamEnabled=1\n",
       {true, true, false, std::nullopt, "usb-mic", CaptureMode::window, std::nullopt}},
      {"\"display\" in lower case is ignored",
       "lastCaptureMode=display\n",
       {true, true, false, std::nullopt, "usb-mic", CaptureMode::window, std::nullopt}},
      {"a stored mode",
       "lastCaptureMode=Area\n",
       {true, true, false, std::nullopt, "usb-mic", CaptureMode::area, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFile file(c.file);
    AppState state;
    state.setCaptureMode(CaptureMode::window);  // what "no change" leaves
    auto presenter = std::make_shared<RecordingPresenter>();
    state.cameraPreview().setPresenter(presenter);
    restoreRecordingChoices(state, *file.settings, mics, cameras);
    EXPECT_EQ(state.microphoneEnabled(), c.expected.mic);
    EXPECT_EQ(state.systemAudioEnabled(), c.expected.systemAudio);
    EXPECT_EQ(state.webcamEnabled(), c.expected.webcam);
    EXPECT_EQ(state.webcamDeviceID(), c.expected.camera);
    EXPECT_EQ(state.microphoneDeviceID(), c.expected.microphone);
    EXPECT_EQ(state.captureMode(), c.expected.mode);
    EXPECT_EQ(presenter->shown, c.expected.preview);
    // The restore itself writes nothing.
    EXPECT_EQ(file.settings->value("lastWebcamDeviceID").toString().toStdString(),
              c.file.find("unplugged") != std::string::npos
                  ? "unplugged"
                  : (c.file.find("cam-b") != std::string::npos ? "cam-b" : ""));
  }
}

TEST(RememberedChoices, ThePanelListsTheSineSourceMetersItAndRemembersTheMicrophone) {
  korvane::test::TestPulseDaemon pulse({"module-sine-source source_name=sine_in rate=48000 frequency=440"});
  test::PanelRig rig(pulse.server());
  HUDContentView& panel = rig.panel();
  panel.restoreChoices();
  ASSERT_FALSE(panel.availableMics().empty());
  QStringList entries;
  for (QAction* a : panel.microphoneMenuButton()->menu()->actions())
    if (!a->isSeparator()) entries << a->text();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries.last(), "Don't record microphone");
  EXPECT_EQ(panel.availableMics().front().id, "sine_in");
  EXPECT_EQ(rig.state.microphoneDeviceID(), std::optional<std::string>("sine_in"));
  EXPECT_EQ(rig.settings.value("lastMicrophoneDeviceID").toString(), "sine_in");  // written by the change
  EXPECT_EQ(panel.microphoneMenuButton()->property("symbolName").toString(), "mic.fill");
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.levelMeter()->level() > 0.0f; }, 20000));
  EXPECT_FALSE(panel.levelMeter()->isHidden());

  panel.chooseNoMicrophone();
  EXPECT_TRUE(panel.levelMeter()->isHidden());
  EXPECT_EQ(panel.levelMeter()->level(), 0.0f);
  EXPECT_FALSE(panel.audioLevelMonitor().isMonitoring());
  EXPECT_EQ(rig.settings.value("lastMicrophoneEnabled").toBool(), false);
  panel.chooseMicrophone("sine_in");
  EXPECT_TRUE(panel.audioLevelMonitor().isMonitoring());
  EXPECT_EQ(panel.audioLevelMonitor().currentDeviceID(), std::optional<std::string>("sine_in"));
  EXPECT_EQ(rig.settings.value("lastMicrophoneEnabled").toBool(), true);
}

}  // namespace
}  // namespace korvane::ui::recording
