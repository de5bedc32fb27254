#include "ui/recording/recording_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "capture/desktop_icon_hider.h"
#include "capture/ios_devices.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "panel_rig.h"
#include "ui/recording/area_selection.h"
#include "ui/recording/panel_windows.h"

namespace korvane::ui::recording {
namespace {

namespace fs = std::filesystem;
using State = HUDContentView::ControlState;
using test::PanelRig;

// What the record controls show, as a row of the table.
struct Controls {
  bool record, recordEnabled, pause, stop, stopEnabled;
  QString pauseSymbol;
  friend bool operator==(const Controls&, const Controls&) = default;
};
Controls controlsOf(HUDContentView& panel) {
  return {
      !panel.recordButton()->isHidden(),
      panel.recordButton()->isEnabled(),
      !panel.pauseButton()->isHidden(),
      !panel.stopButton()->isHidden(),
      panel.stopButton()->isEnabled(),
      panel.pauseButton()->isHidden() ? QString() : panel.pauseButton()->property("symbolName").toString()};
}

TEST(RecordingPanel, ControlStateTableFromIdleThroughStartingRecordingPausedAndFinishing) {
  PanelRig rig;
  rig.state.setMicrophoneEnabled(false);
  rig.state.setSystemAudioEnabled(false);
  HUDContentView& panel = rig.panel();
  QSignalSpy finished(&panel, &HUDContentView::recordingFinished);

  EXPECT_EQ(panel.controlState(), State::idle);
  EXPECT_EQ(controlsOf(panel), (Controls{true, true, false, false, false, {}}));
  EXPECT_EQ(panel.recordButton()->toolTip(), "Start recording");

  panel.startRecording();
  EXPECT_EQ(panel.controlState(), State::starting);
  EXPECT_EQ(controlsOf(panel), (Controls{true, false, false, false, false, {}}));
  RecordingEngine* engine = panel.recordingEngine();
  panel.startRecording();  // pressed again while starting: ignored
  EXPECT_EQ(panel.recordingEngine(), engine);

  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.isRecording(); }, 20000));
  EXPECT_EQ(panel.controlState(), State::recording);
  EXPECT_EQ(controlsOf(panel), (Controls{false, false, true, true, true, "pause.fill"}));
  EXPECT_EQ(panel.pauseButton()->toolTip(), "Pause recording");
  EXPECT_EQ(rig.state.selectedSourceName(), panel.selectedDisplayName());  // the display's name once started
  panel.startRecording();                                                  // while recording: nothing
  EXPECT_EQ(panel.recordingEngine(), engine);
  // The movie begins with its first picture: on a loaded machine that comes a while after the start.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return engine->sessionWriter() && engine->sessionWriter()->videoFrameCount() > 0; }, 20000));

  panel.pauseRecording();
  EXPECT_EQ(panel.controlState(), State::paused);
  EXPECT_EQ(controlsOf(panel), (Controls{false, false, true, true, true, "play.fill"}));
  EXPECT_EQ(panel.pauseButton()->toolTip(), "Resume recording");
  panel.resumeRecording();
  EXPECT_EQ(panel.controlState(), State::recording);

  panel.stopRecording();
  EXPECT_EQ(panel.controlState(), State::finishing);
  EXPECT_EQ(controlsOf(panel), (Controls{false, false, false, true, false, {}}));
  panel.startRecording();  // while finishing: ignored
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(panel.controlState(), State::idle);
  EXPECT_EQ(controlsOf(panel), (Controls{true, true, false, false, false, {}}));
  const fs::path folder = finished.at(0).at(0).toString().toStdString();
  EXPECT_TRUE(fs::exists(folder / "recording" / "channel-2-display-0.mov"));
  EXPECT_TRUE(rig.logged("Recording stopped. Session dir: " + folder.string()));
  EXPECT_FALSE(panel.errorMessage());
}

TEST(RecordingPanel, StartErrorsAreShownAndLeaveNothingRunning) {
  {
    PanelRig rig;
    HUDContentView& panel = rig.panel();
    rig.state.setCaptureMode(CaptureMode::iosDevice);
    rig.state.setSelectedIOSDeviceID(std::string("00008030-gone"));
    panel.startRecording();
    EXPECT_EQ(panel.errorMessage(),
              "iOS device disconnected. Reconnect it and pick again from the source dropdown.");
    EXPECT_EQ(panel.errorLine()->text(), QString::fromStdString(*panel.errorMessage()));
    EXPECT_FALSE(panel.errorLine()->isHidden());
    EXPECT_EQ(rig.state.captureMode(), CaptureMode::display);
    EXPECT_FALSE(rig.state.selectedIOSDeviceID());
    EXPECT_FALSE(panel.recordingEngine());
  }
  {
    // The engine's own text, unchanged: here no display can be recorded.
    PanelRig rig({}, ":9999");
    HUDContentView& panel = rig.panel();
    rig.state.setMicrophoneEnabled(false);
    QSignalSpy finished(&panel, &HUDContentView::recordingFinished);
    panel.startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.controlState() == State::idle; }, 20000));
    ASSERT_TRUE(panel.errorMessage());
    EXPECT_FALSE(panel.errorMessage()->empty());
    EXPECT_FALSE(rig.state.isRecording());
    EXPECT_FALSE(panel.recordingEngine());
    EXPECT_TRUE(fs::is_empty(RecordingEngine::temporaryRecordingsDirectory()));
    panel.stopRecording();  // nothing to stop: no editor
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(rig.logged("ERROR: sessionDir is nil after stopRecording"));
    panel.startRecording();  // a new Record clears the line first
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.controlState() == State::idle; }, 20000));
    EXPECT_TRUE(panel.errorMessage());
  }
}

TEST(RecordingPanel, WindowOrAreaModeWithoutATargetOpensThePickerAndRecordsNothing) {
  PanelRig rig;
  HUDContentView& panel = rig.panel();

  rig.state.setCaptureMode(CaptureMode::window);
  panel.startRecording();
  ASSERT_TRUE(panel.windowPicker());
  EXPECT_FALSE(panel.recordingEngine());
  EXPECT_EQ(panel.controlState(), State::idle);
  panel.windowPicker()->finish(77, "Notes", "Gedit");
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.selectedWindowID().has_value(); }, 20000));
  EXPECT_EQ(*rig.state.selectedWindowID(), 77u);
  EXPECT_EQ(rig.state.selectedSourceName(), "Gedit — Notes");
  EXPECT_EQ(panel.sourceNameLine()->toolTip(), QString("Gedit — Notes"));

  // Clicking Area opens the selection; Escape puts the mode back.
  rig.state.setCaptureMode(CaptureMode::display);
  panel.chooseMode(CaptureMode::area);
  ASSERT_TRUE(panel.areaSelector());
  QTest::keyClick(panel.areaSelector()->overlays().front(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.captureMode() == CaptureMode::display; }, 20000));
  EXPECT_EQ(rig.state.selectedSourceName(), "Gedit — Notes");  // cancelling keeps the last name

  rig.state.setCaptureMode(CaptureMode::area);
  panel.startRecording();
  ASSERT_TRUE(panel.areaSelector());
  EXPECT_FALSE(panel.recordingEngine());
  panel.areaSelector()->finish(RectD{10, 20, 1280.7, 720.2}, 5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.selectedAreaRect().has_value(); }, 20000));
  EXPECT_EQ(rig.state.selectedSourceName(), "Area 1280×720");
  EXPECT_EQ(rig.state.selectedDisplayID(), 5u);
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::area);
}

TEST(RecordingPanel, OnWaylandItSaysWhatIsNotRecordedAndTheDesktopsPromptChoosesTheWindow) {
  PanelRig rig;
  rig.services.wayland = RecordingPanelServices::Wayland{0xFFFFFFFE};
  HUDContentView& panel = rig.panel();
  ASSERT_TRUE(panel.waylandNote());
  EXPECT_TRUE(panel.waylandNote()->isVisibleTo(&panel));
  EXPECT_EQ(
      panel.waylandNote()->text(),
      "On Wayland, clicks and keystrokes are not recorded: the desktop does not share them with "
      "applications.\nThis panel, the webcam preview and the teleprompter are recorded when they are on "
      "the screen you record.");

  panel.chooseMode(CaptureMode::window);
  EXPECT_FALSE(panel.windowPicker());  // it could not see a window
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::window);
  EXPECT_EQ(rig.state.selectedWindowID(), 0xFFFFFFFEu);
  EXPECT_EQ(rig.state.selectedSourceName(), "The window you choose in the desktop's prompt");

  PanelRig x11;  // and on X11, nothing of the sort
  EXPECT_FALSE(x11.panel().waylandNote());
}

TEST(RecordingPanel, WindowAndAreaAreRememberedOnlyOnceTheirTargetIsChosenAndACancelGoesBack) {
  PanelRig rig;
  HUDContentView& panel = rig.panel();
  const auto remembered = [&] { return rig.settings.value("lastCaptureMode").toString(); };

  panel.chooseMode(CaptureMode::display);
  EXPECT_EQ(remembered(), "Display");

  // Window, then Escape in the picker: Display again, and Display stays remembered, so the
  // next Record (and the next launch) records the display instead of opening the picker.
  panel.chooseMode(CaptureMode::window);
  ASSERT_TRUE(panel.windowPicker());
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::window);
  EXPECT_EQ(remembered(), "Display") << "nothing is stored while the picker is open";
  panel.windowPicker()->cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.windowPicker(); }, 20000));
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::display);
  EXPECT_EQ(remembered(), "Display");

  // Area, then Escape: the same.
  panel.chooseMode(CaptureMode::area);
  ASSERT_TRUE(panel.areaSelector());
  QTest::keyClick(panel.areaSelector()->overlays().front(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areaSelector(); }, 20000));
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::display);
  EXPECT_EQ(remembered(), "Display");

  // A picked window is remembered; cancelling a later Area goes back to that window.
  panel.chooseMode(CaptureMode::window);
  ASSERT_TRUE(panel.windowPicker());
  panel.windowPicker()->finish(77, "Notes", "Gedit");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.windowPicker(); }, 20000));
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::window);
  EXPECT_EQ(remembered(), "Window");
  panel.chooseMode(CaptureMode::area);
  ASSERT_TRUE(panel.areaSelector());
  panel.areaSelector()->cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areaSelector(); }, 20000));
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::window);
  EXPECT_EQ(rig.state.selectedWindowID(), 77u);
  EXPECT_EQ(remembered(), "Window");

  // A chosen area is remembered.
  panel.chooseMode(CaptureMode::area);
  ASSERT_TRUE(panel.areaSelector());
  panel.areaSelector()->finish(RectD{0, 0, 200, 100}, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.areaSelector(); }, 20000));
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::area);
  EXPECT_EQ(remembered(), "Area");
}

TEST(RecordingPanel, TheMenuButtonShowsTheApplicationsMenuOnceItIsGiven) {
  PanelRig rig;
  HUDContentView& panel = rig.panel();
  QToolButton* button = panel.applicationMenuButton();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isHidden()) << "nothing to show before the application gives its menu";
  auto* menu = new QMenu;
  menu->addAction("Open Project...");
  panel.setApplicationMenu(menu);
  EXPECT_FALSE(button->isHidden());
  EXPECT_EQ(button->menu(), menu);
  EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(menu->parent(), button) << "the panel keeps it";
  EXPECT_FALSE(button->toolTip().isEmpty());
}

TEST(RecordingPanel, WindowSitsTopCentreClicksActivateOnlyWhileIdleAndItIsLeftOutOfRecordings) {
  PanelRig rig;
  HUDWindowController& hud = rig.hud();
  hud.showWindow();
  ActivatingPanel* window = hud.window();
  EXPECT_EQ(window->y(), HUDWindowController::kTopMargin);
  EXPECT_NEAR(window->x() + window->width() / 2.0, 960, 1);
  EXPECT_EQ(rig.registry.excludedWindowNumbers(), std::vector<std::int64_t>{std::int64_t(window->winId())});

  const int before = window->activations();
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(window->activations(), before + 1);
  rig.state.setIsRecording(true);
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(window->activations(), before + 1);
  rig.state.setIsRecording(false);

  // Growing (an error line) re-centres it.
  rig.state.setCaptureMode(CaptureMode::iosDevice);
  const int widthBefore = window->width();
  rig.panel().startRecording();
  // The error line is laid out, the panel changes size and is placed again, each through the event
  // loop, which a busy machine can stall for longer than a short wait.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return window->width() != widthBefore && std::abs(window->x() + window->width() / 2.0 - 960) <= 1;
      },
      20000))
      << "width " << widthBefore << " to " << window->width() << ", centre at "
      << window->x() + window->width() / 2.0;
  hud.close();
  EXPECT_TRUE(rig.registry.excludedWindowNumbers().empty());
}

TEST(RecordingPanel, MenusAndLabels) {
  const std::pair<QString, QString> cameraNames[] = {{"FourteenChars!", "FourteenChars!"},
                                                     {"FifteenChars!!!", "FifteenChars..."}};
  for (const auto& [name, shown] : cameraNames) EXPECT_EQ(shortCameraName(name), shown);
  EXPECT_EQ(shortMicrophoneName("TwelveChars!"), "TwelveChars!");
  EXPECT_EQ(shortMicrophoneName("ThirteenChars"), "ThirteenCh...");
  EXPECT_EQ(levelMeterColor(0.8f), QColor(255, 204, 0));
  EXPECT_EQ(levelMeterColor(0.5f), QColor(52, 199, 89));
  EXPECT_EQ(levelMeterColor(0.81f), QColor(255, 59, 48));

  PanelRig rig;
  HUDContentView& panel = rig.panel();
  panel.restoreChoices();
  // One display and no iPhone: no source menu.
  EXPECT_FALSE(panel.sourceMenuPresent());
  EXPECT_EQ(panel.selectedCameraName(), "No camera");
  QStringList entries;
  for (QAction* a : panel.cameraMenuButton()->menu()->actions())
    if (!a->isSeparator()) entries << a->text();
  EXPECT_EQ(entries, (QStringList{"Generated Camera", "A Camera With A Long Name", "Don't record camera"}));

  panel.chooseCamera("cam-2");
  EXPECT_EQ(panel.selectedCameraName(), "A Camera Wit...");
  EXPECT_EQ(panel.cameraMenuButton()->property("symbolName").toString(), "video.fill");
  EXPECT_TRUE(rig.state.cameraPreview().isShowing());
  EXPECT_EQ(rig.settings.value("lastWebcamDeviceID").toString(), "cam-2");
  panel.chooseNoCamera();
  EXPECT_EQ(panel.selectedCameraName(), "No camera");
  EXPECT_FALSE(rig.state.cameraPreview().isShowing());
  EXPECT_EQ(rig.settings.value("lastWebcamDeviceID").toString(), "cam-2");  // the last camera is kept
  EXPECT_FALSE(rig.settings.value("lastWebcamEnabled").toBool());

  panel.chooseSystemAudio(false);
  EXPECT_EQ(panel.systemAudioMenuButton()->property("symbolName").toString(), "speaker.slash");
  EXPECT_FALSE(rig.settings.value("lastSystemAudioEnabled").toBool());

  // An unknown camera shows no preview and says so.
  rig.state.cameraPreview().show("no-such-camera");
  EXPECT_FALSE(rig.state.cameraPreview().isShowing());
  EXPECT_TRUE(rig.logged("CameraPreview: device not found: no-such-camera"));
}

// A desktop's icon switch that works, fails, or does not exist.
class IconSwitch : public DesktopIconBackend {
 public:
  // `unknown`: no switch, which is found out the first time hiding is tried.
  enum class Kind { works, fails, none, unknown };
  explicit IconSwitch(Kind kind) : kind_(kind) {}
  std::string name() const override { return "test"; }
  bool canHide() const override { return kind_ != Kind::none; }
  std::optional<std::string> hide() override {
    if (kind_ == Kind::unknown) kind_ = Kind::none;
    if (kind_ != Kind::works) return std::nullopt;
    return std::string("shown");
  }
  bool show(const std::string&) override { return kind_ == Kind::works; }

 private:
  Kind kind_;
};

TEST(RecordingPanel, TheDesktopIconToggleShowsWhatTheDesktopDid) {
  const QString noSwitch =
      "This desktop has no setting that hides its icons (Cinnamon, XFCE and GNOME before 3.28 have one)";
  {
    PanelRig rig;
    DesktopIconHider hider(std::make_shared<IconSwitch>(IconSwitch::Kind::works), rig.settings);
    rig.services.desktopIcons = &hider;
    HUDContentView& panel = rig.panel();
    // Off while the icons are shown.
    EXPECT_FALSE(rig.state.hideDesktopIcons());
    EXPECT_TRUE(panel.desktopIconToggle()->isEnabled());
    EXPECT_EQ(panel.desktopIconToggle()->toolTip(), "Hide desktop icons");
    panel.toggleDesktopIcons();
    EXPECT_TRUE(rig.state.hideDesktopIcons());
    EXPECT_TRUE(hider.isHidden());
    EXPECT_EQ(panel.desktopIconToggle()->toolTip(), "Show desktop icons");
    panel.toggleDesktopIcons();
    EXPECT_FALSE(rig.state.hideDesktopIcons());
    EXPECT_FALSE(panel.errorMessage());
  }
  {
    // The switch is there but refuses: the toggle stays off and the panel says so.
    PanelRig rig;
    DesktopIconHider hider(std::make_shared<IconSwitch>(IconSwitch::Kind::fails), rig.settings);
    rig.services.desktopIcons = &hider;
    HUDContentView& panel = rig.panel();
    panel.toggleDesktopIcons();
    EXPECT_FALSE(rig.state.hideDesktopIcons());
    EXPECT_EQ(panel.desktopIconToggle()->property("symbolName").toString(), "eye");
    EXPECT_EQ(panel.errorMessage(), "The desktop icons could not be hidden.");
  }
  for (const bool withHider : {true, false}) {
    // No way to hide them here (GNOME's own desktop): off for good, and the tooltip says why.
    SCOPED_TRACE(withHider);
    PanelRig rig;
    DesktopIconHider hider(std::make_shared<IconSwitch>(IconSwitch::Kind::none), rig.settings);
    if (withHider) rig.services.desktopIcons = &hider;
    HUDContentView& panel = rig.panel();
    EXPECT_FALSE(panel.desktopIconToggle()->isEnabled());
    EXPECT_EQ(panel.desktopIconToggle()->toolTip(), noSwitch);
    panel.toggleDesktopIcons();
    EXPECT_FALSE(rig.state.hideDesktopIcons());
  }
  {
    // The switch is looked for when the icons are first hidden: none found, the toggle goes off
    // for good and the panel says why.
    PanelRig rig;
    DesktopIconHider hider(std::make_shared<IconSwitch>(IconSwitch::Kind::unknown), rig.settings);
    rig.services.desktopIcons = &hider;
    HUDContentView& panel = rig.panel();
    EXPECT_TRUE(panel.desktopIconToggle()->isEnabled());
    panel.toggleDesktopIcons();
    EXPECT_FALSE(rig.state.hideDesktopIcons());
    EXPECT_EQ(panel.errorMessage(), (noSwitch + ".").toStdString());
    EXPECT_FALSE(panel.desktopIconToggle()->isEnabled());
    EXPECT_EQ(panel.desktopIconToggle()->toolTip(), noSwitch);
  }
}

TEST(RecordingPanel, QuittingWhileRecordingFinishesTheRecordingFirst) {
  PanelRig rig;
  rig.state.setMicrophoneEnabled(false);
  rig.state.setSystemAudioEnabled(false);
  HUDContentView& panel = rig.panel();
  QSignalSpy quit(&panel, &HUDContentView::quitRequested);
  QSignalSpy finished(&panel, &HUDContentView::recordingFinished);
  panel.startRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.isRecording(); }, 20000));
  panel.closeButton()->click();
  EXPECT_EQ(quit.count(), 0);  // not before the recording is finished
  ASSERT_TRUE(quit.wait(30000));
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(
      fs::exists(fs::path(finished.at(0).at(0).toString().toStdString()) / "recording" / "metadata.json"));
  panel.closeButton()->click();  // nothing runs: quits at once
  EXPECT_EQ(quit.count(), 2);
}

TEST(RecordingPanel, SourceMenuWithADisplayAndAnAttachedIPad) {
  PanelRig rig;
  auto attached = std::make_shared<std::vector<IOSDeviceInfo>>();
  std::function<void()> devicesChanged;
  rig.services.iosDevices = [attached] { return *attached; };
  rig.services.watchIOSDevices = [&](std::function<void()> changed) { devicesChanged = std::move(changed); };
  HUDContentView& panel = rig.panel();
  panel.restoreChoices();
  EXPECT_FALSE(panel.sourceMenuPresent());
  EXPECT_TRUE(panel.sourceMenuButton()->isHidden());
  // The iPad is attached while the panel shows: the source menu comes.
  ASSERT_TRUE(devicesChanged);
  *attached = {{"ipad-1", "Test iPad", 0, 0}};
  devicesChanged();
  ASSERT_TRUE(panel.sourceMenuPresent());
  EXPECT_FALSE(panel.sourceMenuButton()->isHidden());
  QStringList entries;
  for (QAction* a : panel.sourceMenuButton()->menu()->actions())
    entries << (a->isSeparator() ? "-" : a->text());
  ASSERT_EQ(entries.size(), 3);
  EXPECT_TRUE(entries[0].endsWith(" (640x480)")) << entries[0].toStdString();
  EXPECT_EQ(entries[1], "-");
  EXPECT_EQ(entries[2], "Test iPad");

  panel.chooseIOSDevice("ipad-1");
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::iosDevice);
  EXPECT_EQ(rig.state.selectedSourceName(), "Test iPad");
  EXPECT_EQ(panel.activeSourceName(), "Test iPad");
  EXPECT_EQ(panel.sourceMenuButton()->property("symbolName").toString(), "iphone");
  EXPECT_TRUE(panel.modeButton(CaptureMode::display)->property("selected").toBool());  // Display stays lit
  EXPECT_TRUE(panel.sourceMenuButton()->menu()->actions().last()->isChecked());

  panel.chooseDisplay(rig.displays.availableDisplays().front().displayID);
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::display);
  EXPECT_FALSE(rig.state.selectedIOSDeviceID());
  EXPECT_EQ(rig.state.selectedSourceName(), "Test iPad");  // the line keeps the last name
  EXPECT_TRUE(panel.sourceMenuButton()->menu()->actions().first()->isChecked());
  rig.state.setCaptureMode(CaptureMode::window);
  EXPECT_TRUE(panel.sourceMenuButton()->isHidden());
}

// An iPhone that Linux lists but cannot record: shown in the source menu, not choosable, with
// the reason; one chosen before (a remembered choice) is refused at Record with that reason
// instead of a recording that fails.
TEST(RecordingPanel, AnIPhoneThatCannotBeRecordedIsListedDisabledWithTheReason) {
  const IOSDeviceInfo phone{"iphone-1", "Test iPhone", 0, 0, kIOSScreensNotRecordable};
  struct ListedOnly : IOSDeviceSource {
    IOSDeviceInfo device;
    std::vector<IOSDeviceInfo> availableDevices() override { return {device}; }
    std::unique_ptr<IOSCaptureManager> makeCapture(const CaptureSinks&) override {
      return std::make_unique<UnavailableIOSCapture>();
    }
  };
  auto source = std::make_shared<ListedOnly>();
  source->device = phone;
  PanelRig rig;
  X11CapturePlatform::Options options;
  options.displayName = rig.server.name();
  options.iosDevices = source;
  rig.platform = std::make_unique<X11CapturePlatform>(rig.displays, rig.registry, options);
  rig.services.platform = rig.platform.get();
  rig.services.iosDevices = [phone] { return std::vector<IOSDeviceInfo>{phone}; };
  rig.state.setMicrophoneEnabled(false);
  rig.state.setSystemAudioEnabled(false);
  HUDContentView& panel = rig.panel();
  panel.restoreChoices();

  ASSERT_TRUE(panel.sourceMenuPresent());
  QMenu* menu = panel.sourceMenuButton()->menu();
  EXPECT_TRUE(menu->toolTipsVisible());
  QAction* device = nullptr;
  QAction* note = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == "Test iPhone") device = a;
    if (a->objectName() == "iosUnavailableNote") note = a;
  }
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->isEnabled());
  EXPECT_EQ(device->toolTip(), "iPhone and iPad screens cannot be recorded on Linux");
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->isEnabled());
  EXPECT_EQ(note->text(), "iPhone and iPad screens cannot be recorded on Linux");
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator() && a != device && a != note) {
      EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
  }

  rig.state.setCaptureMode(CaptureMode::iosDevice);
  rig.state.setSelectedIOSDeviceID(phone.uniqueID);
  panel.startRecording();
  EXPECT_EQ(panel.errorMessage(), "iPhone and iPad screens cannot be recorded on Linux.");
  EXPECT_EQ(panel.controlState(), State::idle);
  EXPECT_EQ(panel.recordingEngine(), nullptr);
  EXPECT_EQ(rig.state.captureMode(), CaptureMode::display);
}

// A panel closed while it records (its window goes with the application) drops the recording,
// which stops its sources and leaves the folder for recovery; the panel no longer follows the
// recording flags as it goes.
TEST(RecordingPanel, APanelDroppedWhileRecordingStopsTheRecording) {
  PanelRig rig;
  rig.state.setMicrophoneEnabled(false);
  rig.state.setSystemAudioEnabled(false);
  HUDContentView& panel = rig.panel();
  panel.startRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.isRecording(); }, 20000));
  rig.controller.reset();
  EXPECT_FALSE(rig.state.isRecording());
}

TEST(RecordingPanel, ARecordingThatEndsByItselfIsHandedOverWithItsReasonAndAWholeWebcamMovie) {
  PanelRig rig;
  korvane::test::TestClient client(rig.server.name());
  const xcb_window_t document = client.createWindow(20, 20, 200, 150, 0xE02020, "Document");
  rig.state.setMicrophoneEnabled(false);
  rig.state.setSystemAudioEnabled(false);
  rig.state.setCaptureMode(CaptureMode::window);
  rig.state.setSelectedWindowID(document);
  HUDContentView& panel = rig.panel();
  panel.restoreChoices();
  panel.chooseCamera("cam-1");
  ASSERT_TRUE(rig.state.cameraPreview().isShowing());
  // The preview sits in the bottom-right corner, 20 from the screen's edges.
  auto* preview = dynamic_cast<CameraPreviewWindowPresenter*>(rig.state.cameraPreview().presenter().get());
  EXPECT_EQ(preview->window()->geometry(), QRect(1920 - 220, 1080 - 220, 200, 200));
  QSignalSpy finished(&panel, &HUDContentView::recordingFinished);
  panel.startRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.isRecording(); }, 20000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return panel.recordingEngine()->sessionWriter()->videoFrameCount() >= 3; }, 20000));
  client.destroy(document);
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_EQ(panel.errorMessage(), "Recording stopped: the window was closed");
  EXPECT_EQ(panel.controlState(), State::idle);
  const fs::path folder = finished.at(0).at(0).toString().toStdString();
  const auto outcome = preview->recorder()->lastOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(outcome->file, folder / "recording" / "channel-4-webcam-0.mov");
  EXPECT_GT(outcome->pictures, 0);
}

}  // namespace
}  // namespace korvane::ui::recording
