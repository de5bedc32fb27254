#pragma once

// The recording panel: the floating bar from which a recording is set up (mode, display,
// camera, microphone, system audio, desktop icons), started, paused, resumed and stopped.
// The application shell owns one HUDWindowController for the life of the process, gives it
// the recording configuration and the capture platform it records with, and opens the
// editor on the folder that recordingFinished() hands over.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/audio_devices.h"
#include "capture/audio_level_monitor.h"
#include "capture/capture_mode.h"
#include "capture/capture_platform.h"
#include "platform/camera/webcam.h"
#include "ui/recording/window_picker.h"

class QLabel;
class QMenu;
class QScreen;
class QSettings;
class QToolButton;

namespace korvane {
class AppState;
class DesktopIconHider;
class DisplayManager;
class RecordingEngine;
class WindowManager;
}  // namespace korvane

namespace korvane::room {
class LiveKitRoomController;
class RoomClient;
}  // namespace korvane::room

namespace korvane::ui::room {
class LiveKitConnectionDialog;
}

namespace korvane::ui::recording {

class ActivatingPanel;
class AreaSelectionController;
class CameraPreviewWindowPresenter;
class RegistryEntry;

// What the panel works with. Everything but the state and the platform may be left empty.
struct RecordingPanelServices {
  AppState* appState = nullptr;         // the one recording configuration
  CapturePlatform* platform = nullptr;  // what the recording engine records with
  DisplayManager* displays = nullptr;   // the display menu; none: no display entries
  WindowManager* windows = nullptr;     // the window registry; none: WindowManager::shared()
  QSettings* settings = nullptr;        // the remembered choices; none: the application's settings
  DesktopIconHider* desktopIcons = nullptr;
  // The audio inputs and cameras, read each time the panel shows and whenever their watch
  // tells of a change.
  std::function<std::vector<AudioDeviceInfo>()> microphones;
  std::shared_ptr<camera::CameraDirectory> cameras;
  // A watch calls `changed`, on any thread, whenever what it watches changes, until the holder
  // it returns is dropped (an empty holder: nothing is watched). None: the list is read only
  // when the panel shows.
  using DeviceWatch = std::function<std::shared_ptr<void>(std::function<void()> changed)>;
  DeviceWatch watchMicrophones;
  DeviceWatch watchCameras;
  // The attached iPhones and iPads, read at every redraw of the row; none: there are none.
  std::function<std::vector<IOSDeviceInfo>()> iosDevices;
  // Calls `changed` on the main thread whenever the attached devices change, for as long as
  // the process runs; none: they never change.
  std::function<void(std::function<void()> changed)> watchIOSDevices;
  LevelStreamFactory levelStreams;   // the microphone meter
  WindowListSource pickableWindows;  // none: the X display's windows
  // The display a screen shows, for the area selection; none: the display whose frame is the
  // screen's, from `displays`.
  std::function<std::uint32_t(QScreen*)> displayIdOf;
  // The panel's lines for the log (stdout when empty).
  std::function<void(const std::string&)> log;
  // The LiveKit client of the room recording; none: rooms cannot be joined (the room
  // dialog says so).
  std::shared_ptr<korvane::room::RoomClient> roomClient;
  // Shows an item selected in the file manager, calling its second argument with why when
  // nothing could be shown; none: the desktop's file manager.
  std::function<void(const std::filesystem::path&, std::function<void(const QString& error)>)>
      revealInFileManager;
  // On a Wayland desktop: the panel says that clicks and keystrokes are not recorded, and
  // Window records the window chosen in the desktop's prompt (`chosenWindowID` in the
  // platform's window list) instead of opening the window picker, which cannot see windows.
  // The display menu lists the compositor's outputs (`displays`), the area selection covers the
  // output chosen there, and what to choose in the desktop's own prompt is said while it asks.
  struct Wayland {
    std::uint32_t chosenWindowID = 0;
  };
  std::optional<Wayland> wayland;
  // Hands the panel's sink for the sentences that say what to choose in the desktop's prompt to
  // the capture platform (Wayland); none: the prompt asks without a word from the panel.
  std::function<void(std::function<void(const std::string&)> notice)> watchChoiceNotices;

  // The application's own: the shared display manager and window registry, the PulseAudio
  // inputs, their watch and their meter, the V4L2 cameras and the watch of /dev, the
  // application's settings.
  static RecordingPanelServices standard(AppState& appState, CapturePlatform& platform);
  // PulseAudio's source events on `server` (empty: the default one); without a server,
  // nothing is watched.
  static DeviceWatch pulseInputWatch(std::string server = {});
  // Nodes made, removed or given other permissions in `folder` (udev making /dev/video*).
  static DeviceWatch deviceFolderWatch(std::filesystem::path folder = "/dev");
};

// The label texts of the camera and microphone menus for a device name.
QString shortCameraName(const QString& name);      // whole below 15 characters, else 12 + "..."
QString shortMicrophoneName(const QString& name);  // whole below 13 characters, else 10 + "..."
// The meter bar's colour for a level: red above 0.8, yellow above 0.5, else green.
QColor levelMeterColor(float level);

// The microphone's level as a 90 × 3 bar over a faint track.
class LevelMeterView : public QWidget {
  Q_OBJECT

 public:
  explicit LevelMeterView(QWidget* parent = nullptr);
  void setLevel(float level);
  float level() const { return level_; }
  QSize sizeHint() const override { return {90, 3}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float level_ = 0.0f;
};

class HUDContentView : public QWidget {
  Q_OBJECT

 public:
  // What the record controls show.
  enum class ControlState {
    idle,       // Record
    starting,   // Record, disabled: a start is under way and further presses are ignored
    recording,  // Pause and Stop
    paused,     // Resume and Stop
    finishing,  // Stop, disabled: the stopped recording's files are being finished
  };

  explicit HUDContentView(RecordingPanelServices services, QWidget* parent = nullptr);
  ~HUDContentView() override;

  ControlState controlState() const;

  // Record: opens the window picker or the area selection when the mode lacks its target
  // (and records nothing), else starts a recording. Ignored while a start or a finish runs.
  void startRecording();
  // Stop: ends the webcam movie (its file whole), stops the recording and finishes its folder
  // in the background; recordingFinished() follows with the folder.
  void stopRecording();
  void pauseRecording();
  void resumeRecording();
  // Stop for a recording that is not wanted: stops and finishes it as stopRecording() does, so
  // that nothing is half-written when it goes, then hands the folder to recordingDiscarded()
  // instead of recordingFinished(). A finish that fails shows why and keeps the folder.
  void discardRecording();

  // The mode bar, the menus' entries and the toggles.
  void chooseMode(CaptureMode mode);
  void chooseDisplay(std::uint32_t displayID);
  void chooseIOSDevice(const std::string& uniqueID);
  void chooseCamera(const std::string& uniqueID);
  void chooseNoCamera();
  void chooseMicrophone(const std::string& id);
  void chooseNoMicrophone();
  void chooseSystemAudio(bool enabled);
  void toggleDesktopIcons();
  // The pickers. A pick sets and remembers the mode; a cancel goes back to `cancelledMode`
  // (the display when that mode lacks its window or area) and remembers nothing.
  void showWindowPicker(CaptureMode cancelledMode = CaptureMode::display);
  void showAreaSelector(CaptureMode cancelledMode = CaptureMode::display);

  // The close button: quits; a recording that runs is stopped and finished first.
  void requestQuit();
  // The menu button's menu: the application's own items (open, recent projects, import,
  // settings, about, quit), which the application fills. The view takes the menu.
  void setApplicationMenu(QMenu* menu);
  // Whether a recording is starting, running or being finished.
  bool isBusy() const;

  // Puts back the remembered choices and fills the device lists; runs each time the view shows.
  void restoreChoices();
  // Reads the device lists again (a watch told of a change): a chosen device that is gone
  // stays chosen and shows as missing; the remembered microphone or camera is chosen again
  // when it comes back in place of the one that stood in for it.
  void devicesChanged();
  // Whether the chosen microphone (or camera) is not in its list.
  bool microphoneMissing() const;
  bool cameraMissing() const;

  // The LiveKit button: shows the room dialog, a sheet of the panel, over the panel's one room
  // controller. Its "Open in Editor" hands the finished room recording over through
  // recordingFinished().
  void showRoomDialog();
  korvane::room::LiveKitRoomController& roomController() const { return *roomController_; }
  // The room dialog while it is open.
  ui::room::LiveKitConnectionDialog* roomDialog() const;

  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  std::string selectedDisplayName() const;
  std::string activeSourceName() const;
  QString selectedCameraName() const;
  QString selectedMicName() const;
  bool sourceMenuPresent() const;
  const std::vector<AudioDeviceInfo>& availableMics() const { return availableMics_; }
  const std::vector<camera::CameraDevice>& availableCameras() const { return availableCameras_; }
  AudioLevelMonitor& audioLevelMonitor() { return *audioLevelMonitor_; }
  RecordingEngine* recordingEngine() const { return recordingEngine_.get(); }
  AreaSelectionController* areaSelector() const { return areaSelector_.get(); }
  WindowPickerController* windowPicker() const { return windowPicker_.get(); }

  // The controls, for whoever drives or looks at the panel.
  QToolButton* recordButton() const { return recordButton_; }
  QToolButton* pauseButton() const { return pauseButton_; }
  QToolButton* stopButton() const { return stopButton_; }
  QToolButton* closeButton() const { return closeButton_; }
  QToolButton* applicationMenuButton() const { return menuButton_; }
  QToolButton* roomButton() const { return roomButton_; }
  QToolButton* modeButton(CaptureMode mode) const;
  QToolButton* sourceMenuButton() const { return sourceMenu_; }
  QToolButton* cameraMenuButton() const { return cameraMenu_; }
  QToolButton* microphoneMenuButton() const { return micMenu_; }
  QToolButton* systemAudioMenuButton() const { return systemAudioMenu_; }
  QToolButton* desktopIconToggle() const { return iconToggle_; }
  LevelMeterView* levelMeter() const { return meter_; }
  QLabel* sourceNameLine() const { return sourceLine_; }
  QLabel* errorLine() const { return errorLine_; }
  // On Wayland: what the panel cannot record there.
  QLabel* waylandNote() const { return waylandNote_; }
  // On Wayland, while the desktop's prompt asks: what to choose there.
  QLabel* choiceNoticeLine() const { return choiceLine_; }
  // The display a screen shows: by the output's name, else by its place and size; 0 for none.
  std::uint32_t displayOfScreen(QScreen* screen) const;

 signals:
  // A recording was stopped and its folder finished: the editor opens on it, and shows
  // `notice` (what the recording lacks; empty when it lacks nothing) where it stays in view.
  void recordingFinished(const QString& sessionFolder, const QString& notice);
  // A recording stopped by discardRecording() has its folder finished: it may be removed.
  void recordingDiscarded(const QString& sessionFolder);
  // controlState() has changed.
  void controlStateChanged();
  // The close button asked the application to quit (after finishing any recording).
  void quitRequested();
  // The room button was pressed (the room dialog opens).
  void roomDialogRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildRow();
  void readDevices();
  void scheduleDevicesChanged();
  void refresh();
  void rebuildMenus();
  void setError(std::optional<std::string> message);
  void rememberMode(CaptureMode mode);
  CaptureMode modeToGoBackTo(CaptureMode before) const;
  void runStart();
  // The recording's end: shows `error`, or else `notice` (what the stopped recording lacks),
  // and hands the folder on.
  void finished(std::optional<std::filesystem::path> folder, const std::string& error,
                const std::optional<std::string>& notice = std::nullopt);
  void retireEngine();
  void log(const std::string& line) const;
  WindowManager& registry() const;
  QSettings& settings() const;
  std::vector<IOSDeviceInfo> iosDevices() const;

  RecordingPanelServices services_;
  AppState& appState_;
  std::unique_ptr<QSettings> ownSettings_;
  std::vector<AudioDeviceInfo> availableMics_;
  std::vector<camera::CameraDevice> availableCameras_;
  // The last name seen of each device, so that a chosen device that is gone is still named.
  std::map<std::string, std::string> micNames_, cameraNames_;
  // The device chosen in place of a remembered one that was not there; set back when it is.
  bool micStandsIn_ = false, cameraStandsIn_ = false;
  bool standingIn_ = false;  // a stand-in is being chosen: the remembered device is kept
  bool devicesChangePending_ = false;
  std::shared_ptr<void> micWatch_, cameraWatch_;
  std::unique_ptr<RecordingEngine> recordingEngine_;
  std::unique_ptr<RecordingEngine> retiredEngine_;  // finished: let go once its report has returned
  std::optional<std::string> errorMessage_;
  AudioLevelMonitor* audioLevelMonitor_ = nullptr;
  std::unique_ptr<AreaSelectionController> areaSelector_;
  std::unique_ptr<WindowPickerController> windowPicker_;
  std::unique_ptr<korvane::room::LiveKitRoomController> roomController_;
  QPointer<ui::room::LiveKitConnectionDialog> roomDialog_;
  bool starting_ = false;
  bool quitAfterStop_ = false;
  bool discardAfterStop_ = false;
  ControlState shownState_ = ControlState::idle;

  QToolButton* closeButton_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QWidget* menuDivider_ = nullptr;
  QToolButton* roomButton_ = nullptr;
  std::vector<std::pair<CaptureMode, QToolButton*>> modeButtons_;
  QToolButton* sourceMenu_ = nullptr;
  QToolButton* cameraMenu_ = nullptr;
  QToolButton* micMenu_ = nullptr;
  LevelMeterView* meter_ = nullptr;
  QToolButton* systemAudioMenu_ = nullptr;
  QToolButton* iconToggle_ = nullptr;
  QToolButton* recordButton_ = nullptr;
  QToolButton* pauseButton_ = nullptr;
  QToolButton* stopButton_ = nullptr;
  QLabel* sourceLine_ = nullptr;
  QLabel* errorLine_ = nullptr;
  QLabel* waylandNote_ = nullptr;
  QLabel* choiceLine_ = nullptr;
};

// The panel's window: a frameless floating bar, centred 12 pixels below the top of the main
// screen's available area (again on every show and whenever its size changes), kept out of
// recordings through the window registry. A click on it brings the application forward only
// while no recording runs.
class HUDWindowController : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTopMargin = 12;

  explicit HUDWindowController(RecordingPanelServices services, QObject* parent = nullptr);
  ~HUDWindowController() override;

  void showWindow();
  void close();
  void positionOnScreen();

  ActivatingPanel* window() const { return panel_.get(); }
  HUDContentView* content() const { return content_; }
  // The webcam preview the panel installed (when given cameras).
  const std::shared_ptr<CameraPreviewWindowPresenter>& cameraPreview() const { return cameraPreview_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<ActivatingPanel> panel_;
  HUDContentView* content_ = nullptr;
  std::shared_ptr<CameraPreviewWindowPresenter> cameraPreview_;
};

}  // namespace korvane::ui::recording
