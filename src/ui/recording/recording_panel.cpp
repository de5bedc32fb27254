#include "ui/recording/recording_panel.h"

#include <QActionGroup>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "capture/app_state.h"
#include "capture/desktop_icon_hider.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "platform/pulse/audio_input_devices.h"
#include "platform/pulse/audio_input_watch.h"
#include "platform/pulse/level_stream.h"
#include "platform/x11/display_manager.h"
#include "platform/x11/window_manager.h"
#include "room/room_controller.h"
#include "ui/recording/area_selection.h"
#include "ui/recording/camera_preview_window.h"
#include "ui/recording/panel_windows.h"
#include "ui/recording/remembered_choices.h"
#include "ui/recording/symbols.h"
#include "ui/room/connection_dialog.h"

namespace korvane::ui::recording {

Q_LOGGING_CATEGORY(lcPanel, "korvane.ui.panel")

namespace {

const QColor kPrimary(236, 236, 240);
const QColor kMissing(255, 179, 64);  // a chosen device that is not connected
const QColor kSecondary(150, 150, 158);
const QColor kRed(255, 69, 58);
constexpr int kRestoreMeterDelayMs = 500;
// The desktop icon toggle's tooltip where it is off for good.
constexpr const char* kNoDesktopIconSwitch =
    "This desktop has no setting that hides its icons (Cinnamon, XFCE and GNOME before 3.28 have one)";

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

QWidget* divider(QWidget* parent, int padding) {
  auto* holder = new QWidget(parent);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(padding, 0, padding, 0);
  auto* line = new QFrame(holder);
  line->setFrameShape(QFrame::VLine);
  line->setFixedHeight(24);
  line->setStyleSheet("color: rgba(255,255,255,40);");
  layout->addWidget(line);
  return holder;
}

QToolButton* plainButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet("QToolButton { border: none; background: transparent; color: rgb(236,236,240); }");
  return button;
}

// A button whose menu opens from the keyboard as a menu button's does: Space (the button's own
// press), Return or Enter, Alt+Down and the menu key. Tab reaches it; a click does not take the
// focus, so its focus ring shows only for the keyboard.
class KeyboardMenuButton : public QToolButton {
 public:
  explicit KeyboardMenuButton(QWidget* parent) : QToolButton(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool opens = ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) ||
                       (key == Qt::Key_Down && modifiers == Qt::AltModifier) || key == Qt::Key_Menu;
    if (opens && menu() && !event->isAutoRepeat()) {
      showMenu();
      return;
    }
    QToolButton::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QToolButton::paintEvent(event);
    if (!hasFocus()) return;
    // The style sheet draws no frame, so neither a focus frame: a ring of the highlight colour.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
  }
};

QToolButton* menuButton(QWidget* parent, int width, const QString& tooltip) {
  auto* button = plainButton(parent);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setStyleSheet(
      "QToolButton { border: none; background: transparent; color: rgb(236,236,240); font-size: 11px; }"
      "QToolButton::menu-indicator { image: none; width: 0; }");
  button->setFixedWidth(width);
  if (!tooltip.isEmpty()) button->setToolTip(tooltip);
  button->setMenu(new QMenu(button));
  return button;
}

const std::string& deviceId(const AudioDeviceInfo& device) {
  return device.id;
}
const std::string& deviceId(const camera::CameraDevice& device) {
  return device.uniqueID;
}

template <typename Device>
bool listed(const std::vector<Device>& devices, const std::string& id) {
  return std::any_of(devices.begin(), devices.end(), [&](const Device& d) { return deviceId(d) == id; });
}

QAction* entry(QMenu* menu, const QString& label, bool checked, std::function<void()> action) {
  QAction* a = menu->addAction(label);
  a->setCheckable(true);
  a->setChecked(checked);
  QObject::connect(a, &QAction::triggered, menu, [action = std::move(action)] { action(); });
  return a;
}

}  // namespace

RecordingPanelServices RecordingPanelServices::standard(AppState& appState, CapturePlatform& platform) {
  RecordingPanelServices services;
  services.appState = &appState;
  services.platform = &platform;
  services.displays = &DisplayManager::shared();
  services.windows = &WindowManager::shared();
  services.microphones = [] { return availableInputDevices(); };
  services.watchMicrophones = pulseInputWatch();
  services.cameras =
      std::make_shared<camera::V4L2CameraDirectory>(std::make_shared<camera::SystemDeviceNodes>());
  services.watchCameras = deviceFolderWatch();
  services.levelStreams = PulseLevelStream::factory();
  return services;
}

RecordingPanelServices::DeviceWatch RecordingPanelServices::pulseInputWatch(std::string server) {
  return [server = std::move(server)](std::function<void()> changed) -> std::shared_ptr<void> {
    try {
      return std::make_shared<AudioInputWatch>(server, std::move(changed));
    } catch (const std::exception& e) {
      qCInfo(lcPanel).noquote() << "RecordingPanel: the microphone list is not watched:" << e.what();
      return nullptr;
    }
  };
}

RecordingPanelServices::DeviceWatch RecordingPanelServices::deviceFolderWatch(std::filesystem::path folder) {
  return [folder = std::move(folder)](std::function<void()> changed) -> std::shared_ptr<void> {
    auto watcher = std::make_shared<QFileSystemWatcher>();
    if (!watcher->addPath(QString::fromStdString(folder.string()))) {
      qCInfo(lcPanel).noquote() << "RecordingPanel: the camera list is not watched:" << folder.c_str()
                                << "cannot be watched";
      return nullptr;
    }
    QObject::connect(watcher.get(), &QFileSystemWatcher::directoryChanged, watcher.get(),
                     [changed = std::move(changed)] { changed(); });
    return watcher;
  };
}

QString shortCameraName(const QString& name) {
  return name.size() < 15 ? name : name.left(12) + "...";
}

QString shortMicrophoneName(const QString& name) {
  return name.size() < 13 ? name : name.left(10) + "...";
}

QColor levelMeterColor(float level) {
  if (level > 0.8f) return QColor(255, 59, 48);
  if (level > 0.5f) return QColor(255, 204, 0);
  return QColor(52, 199, 89);
}

LevelMeterView::LevelMeterView(QWidget* parent) : QWidget(parent) {
  setFixedSize(90, 3);
}

void LevelMeterView::setLevel(float level) {
  if (level == level_) return;
  level_ = level;
  update();
}

void LevelMeterView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, int(0.2 * 255)));
  p.drawRoundedRect(QRectF(0, 0, 90, 3), 1.5, 1.5);
  const double width = std::max(0.0, double(level_) * 90.0);
  if (width <= 0) return;
  p.setBrush(levelMeterColor(level_));
  p.drawRoundedRect(QRectF(0, 0, std::min(width, 90.0), 3), 1.5, 1.5);
}

// ---------------------------------------------------------------------------------------------

HUDContentView::HUDContentView(RecordingPanelServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), appState_(*services_.appState) {
  setObjectName("recordingPanelContent");
  if (!services_.settings) ownSettings_ = std::make_unique<QSettings>();
  audioLevelMonitor_ = new AudioLevelMonitor(services_.levelStreams, this);
  {
    korvane::room::LiveKitRoomController::Options room;
    room.client = services_.roomClient;
    room.log = services_.log;
    roomController_ = std::make_unique<korvane::room::LiveKitRoomController>(std::move(room));
  }
  buildRow();

  connect(audioLevelMonitor_, &AudioLevelMonitor::levelChanged, meter_, &LevelMeterView::setLevel);
  // The microphone switch and device are remembered whenever they change, from any source,
  // and drive the meter.
  connect(&appState_, &AppState::microphoneEnabledChanged, this, [this] {
    settings().setValue(kLastMicrophoneEnabledKey, appState_.microphoneEnabled());
    if (appState_.microphoneEnabled())
      audioLevelMonitor_->start(appState_.microphoneDeviceID());
    else
      audioLevelMonitor_->stop();
  });
  connect(&appState_, &AppState::microphoneDeviceIDChanged, this, [this] {
    if (standingIn_) {
      // In place of the remembered microphone, which is not there: that one stays remembered.
    } else if (const auto& id = appState_.microphoneDeviceID())
      settings().setValue(kLastMicrophoneDeviceIDKey, text(*id));
    else
      settings().remove(kLastMicrophoneDeviceIDKey);
    if (appState_.microphoneEnabled()) audioLevelMonitor_->start(appState_.microphoneDeviceID());
  });
  for (auto signal : {&AppState::isRecordingChanged, &AppState::isPausedChanged,
                      &AppState::isFinishingChanged, &AppState::captureModeChanged,
                      &AppState::selectedSourceNameChanged, &AppState::microphoneEnabledChanged,
                      &AppState::microphoneDeviceIDChanged, &AppState::webcamEnabledChanged,
                      &AppState::webcamDeviceIDChanged, &AppState::systemAudioEnabledChanged,
                      &AppState::hideDesktopIconsChanged, &AppState::selectedIOSDeviceIDChanged})
    connect(&appState_, signal, this, [this] { refresh(); });
  if (services_.displays) {
    connect(services_.displays, &DisplayManager::availableDisplaysChanged, this, [this] { refresh(); });
    connect(services_.displays, &DisplayManager::selectedDisplayChanged, this, [this] { refresh(); });
  }
  if (services_.watchIOSDevices)
    services_.watchIOSDevices([panel = QPointer<HUDContentView>(this)] {
      if (panel) panel->refresh();
    });
  // The watches' word comes on their own threads; the lists are read on the main thread, once
  // for a burst of changes. Their holders go before the view, so nothing is posted to a view
  // that is gone.
  const auto post = [this] {
    QMetaObject::invokeMethod(
        this, [this] { scheduleDevicesChanged(); }, Qt::QueuedConnection);
  };
  if (services_.wayland && services_.watchChoiceNotices)
    services_.watchChoiceNotices([panel = QPointer<HUDContentView>(this)](const std::string& notice) {
      if (!panel || !panel->choiceLine_) return;
      panel->choiceLine_->setText(text(notice));
      panel->choiceLine_->setVisible(!notice.empty());
    });
  if (services_.watchMicrophones) micWatch_ = services_.watchMicrophones(post);
  if (services_.watchCameras) cameraWatch_ = services_.watchCameras(post);
  // Icons an earlier run left hidden and that could not be shown again count as hidden.
  if (services_.desktopIcons) appState_.setHideDesktopIcons(services_.desktopIcons->isHidden());
  refresh();
}

HUDContentView::~HUDContentView() {
  // A recording dropped with the panel clears the shared flags: the panel, half gone by then,
  // no longer follows them.
  disconnect(&appState_, nullptr, this, nullptr);
  micWatch_.reset();
  cameraWatch_.reset();
  delete roomDialog_.data();
  windowPicker_.reset();
  areaSelector_.reset();
}

void HUDContentView::showRoomDialog() {
  if (roomDialog_) {
    roomDialog_->raise();
    roomDialog_->activateWindow();
    return;
  }
  ui::room::ConnectionDialogServices dialogServices;
  dialogServices.settings = services_.settings;
  dialogServices.revealInFileManager = services_.revealInFileManager;
  dialogServices.openEditor = [this](const std::filesystem::path& folder) {
    emit recordingFinished(QString::fromStdString(folder.string()), {});
  };
  auto* dialog = new ui::room::LiveKitConnectionDialog(*roomController_, std::move(dialogServices), window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);  // a sheet of the panel
  roomDialog_ = dialog;
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

ui::room::LiveKitConnectionDialog* HUDContentView::roomDialog() const {
  return roomDialog_.data();
}

void HUDContentView::log(const std::string& line) const {
  if (services_.log) {
    services_.log(line);
  } else {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

WindowManager& HUDContentView::registry() const {
  return services_.windows ? *services_.windows : WindowManager::shared();
}

QSettings& HUDContentView::settings() const {
  return services_.settings ? *services_.settings : *ownSettings_;
}

std::vector<IOSDeviceInfo> HUDContentView::iosDevices() const {
  return services_.iosDevices ? services_.iosDevices() : std::vector<IOSDeviceInfo>{};
}

void HUDContentView::buildRow() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setSizeConstraint(QLayout::SetFixedSize);
  auto* rowHolder = new QWidget(this);
  auto* row = new QHBoxLayout(rowHolder);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(0);
  column->addWidget(rowHolder, 0, Qt::AlignHCenter);

  closeButton_ = plainButton(rowHolder);
  closeButton_->setObjectName("closeButton");
  closeButton_->setToolTip("Quit Korvane");
  setSymbol(closeButton_, "xmark.circle.fill", kSecondary, 18);
  closeButton_->setContentsMargins(8, 0, 8, 0);
  connect(closeButton_, &QToolButton::clicked, this, [this] { requestQuit(); });
  row->addSpacing(8);
  row->addWidget(closeButton_);
  row->addSpacing(8);
  row->addWidget(divider(rowHolder, 4));

  auto modeLook = [rowHolder](const QString& caption) {
    auto* button = plainButton(rowHolder);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(caption);
    button->setFixedSize(52, 36);
    return button;
  };
  roomButton_ = modeLook("LiveKit");
  roomButton_->setObjectName("roomButton");
  roomButton_->setToolTip("Connect to a LiveKit room and record per-participant tracks");
  connect(roomButton_, &QToolButton::clicked, this, [this] {
    emit roomDialogRequested();
    showRoomDialog();
  });
  row->addWidget(roomButton_);
  for (const CaptureMode mode : {CaptureMode::display, CaptureMode::window, CaptureMode::area}) {
    const QString caption = text(std::string(rawValue(mode)));
    QToolButton* button = modeLook(caption);
    button->setObjectName("mode" + caption);
    button->setToolTip("Record " + caption.toLower());
    connect(button, &QToolButton::clicked, this, [this, mode] { chooseMode(mode); });
    row->addSpacing(2);
    row->addWidget(button);
    modeButtons_.emplace_back(mode, button);
  }
  sourceMenu_ = menuButton(rowHolder, 120, {});
  sourceMenu_->setObjectName("sourceMenu");
  row->addWidget(sourceMenu_);
  row->addWidget(divider(rowHolder, 8));

  cameraMenu_ = menuButton(rowHolder, 110, "Select camera");
  cameraMenu_->setObjectName("cameraMenu");
  row->addWidget(cameraMenu_);

  auto* micColumn = new QWidget(rowHolder);
  micColumn->setFixedWidth(100);
  micColumn->setToolTip("Select microphone");
  auto* micLayout = new QVBoxLayout(micColumn);
  micLayout->setContentsMargins(0, 0, 0, 0);
  micLayout->setSpacing(2);
  micMenu_ = menuButton(micColumn, 100, "Select microphone");
  micMenu_->setObjectName("microphoneMenu");
  meter_ = new LevelMeterView(micColumn);
  meter_->setObjectName("levelMeter");
  micLayout->addWidget(micMenu_, 0, Qt::AlignHCenter);
  micLayout->addWidget(meter_, 0, Qt::AlignHCenter);
  row->addWidget(micColumn);

  systemAudioMenu_ = menuButton(rowHolder, 120, "System audio recording options");
  systemAudioMenu_->setObjectName("systemAudioMenu");
  row->addWidget(systemAudioMenu_);

  iconToggle_ = plainButton(rowHolder);
  iconToggle_->setObjectName("desktopIconToggle");
  connect(iconToggle_, &QToolButton::clicked, this, [this] { toggleDesktopIcons(); });
  row->addSpacing(4);
  row->addWidget(iconToggle_);
  row->addSpacing(4);
  row->addWidget(divider(rowHolder, 8));

  recordButton_ = plainButton(rowHolder);
  recordButton_->setObjectName("recordButton");
  recordButton_->setToolTip("Start recording");
  setSymbol(recordButton_, "record.circle", kRed, 26);
  connect(recordButton_, &QToolButton::clicked, this, [this] { startRecording(); });
  pauseButton_ = plainButton(rowHolder);
  pauseButton_->setObjectName("pauseButton");
  connect(pauseButton_, &QToolButton::clicked, this, [this] {
    if (appState_.isPaused())
      resumeRecording();
    else
      pauseRecording();
  });
  stopButton_ = plainButton(rowHolder);
  stopButton_->setObjectName("stopButton");
  stopButton_->setToolTip("Stop recording and open editor");
  setSymbol(stopButton_, "stop.fill", kRed, 20);
  stopButton_->setFixedSize(34, 34);
  stopButton_->setStyleSheet(
      "QToolButton { border: none; border-radius: 17px; background: rgba(255,69,58,51); }");
  connect(stopButton_, &QToolButton::clicked, this, [this] { stopRecording(); });
  row->addWidget(recordButton_);
  row->addWidget(pauseButton_);
  row->addSpacing(8);
  row->addWidget(stopButton_);
  row->addSpacing(4);

  // The way to saved projects, settings and the rest while no editor (and so no menu bar) is
  // open. Hidden until the application gives it its menu.
  menuButton_ = new KeyboardMenuButton(rowHolder);
  menuButton_->setAutoRaise(true);
  menuButton_->setFocusPolicy(Qt::TabFocus);
  menuButton_->setObjectName("applicationMenuButton");
  menuButton_->setToolTip("Open a project, settings and more");
  menuButton_->setAccessibleName("Menu");
  menuButton_->setPopupMode(QToolButton::InstantPopup);
  menuButton_->setStyleSheet(
      "QToolButton { border: none; background: transparent; }"
      "QToolButton::menu-indicator { image: none; width: 0; }");
  setSymbol(menuButton_, "line.3.horizontal", kPrimary, 16);
  menuButton_->hide();
  menuDivider_ = divider(rowHolder, 4);
  menuDivider_->hide();
  row->addWidget(menuDivider_);
  row->addWidget(menuButton_);
  row->addSpacing(4);

  sourceLine_ = new QLabel(this);
  sourceLine_->setObjectName("sourceNameLine");
  sourceLine_->setStyleSheet("color: rgb(150,150,158); font-size: 10px;");
  sourceLine_->setContentsMargins(8, 0, 8, 4);
  sourceLine_->setMaximumWidth(560 + 16);
  column->addWidget(sourceLine_, 0, Qt::AlignHCenter);
  errorLine_ = new QLabel(this);
  errorLine_->setObjectName("errorLine");
  errorLine_->setStyleSheet("color: rgb(255,69,58); font-size: 11px;");
  errorLine_->setWordWrap(true);
  errorLine_->setContentsMargins(8, 0, 8, 4);
  errorLine_->setMaximumWidth(620);
  column->addWidget(errorLine_, 0, Qt::AlignHCenter);
  if (services_.wayland) {
    choiceLine_ = new QLabel(this);
    choiceLine_->setObjectName("choiceNoticeLine");
    choiceLine_->setStyleSheet("color: rgb(236,236,240); font-size: 11px;");
    choiceLine_->setAlignment(Qt::AlignCenter);
    choiceLine_->setContentsMargins(8, 0, 8, 4);
    choiceLine_->hide();
    column->addWidget(choiceLine_, 0, Qt::AlignHCenter);
    waylandNote_ = new QLabel(
        "On Wayland, clicks and keystrokes are not recorded: the desktop does not share them with "
        "applications.\nThis panel, the webcam preview and the teleprompter are recorded when they are on "
        "the screen you record.",
        this);
    waylandNote_->setObjectName("waylandNote");
    waylandNote_->setStyleSheet("color: rgb(150,150,158); font-size: 10px;");
    waylandNote_->setAlignment(Qt::AlignCenter);
    waylandNote_->setContentsMargins(8, 0, 8, 4);
    waylandNote_->setMaximumWidth(560 + 16);
    column->addWidget(waylandNote_, 0, Qt::AlignHCenter);
  }
}

QToolButton* HUDContentView::modeButton(CaptureMode mode) const {
  for (const auto& [m, button] : modeButtons_)
    if (m == mode) return button;
  return nullptr;
}

HUDContentView::ControlState HUDContentView::controlState() const {
  if (appState_.isFinishing()) return ControlState::finishing;
  if (appState_.isRecording()) return appState_.isPaused() ? ControlState::paused : ControlState::recording;
  if (starting_) return ControlState::starting;
  return ControlState::idle;
}

bool HUDContentView::isBusy() const {
  return controlState() != ControlState::idle;
}

std::string HUDContentView::selectedDisplayName() const {
  if (services_.displays)
    for (const DisplayInfo& info : services_.displays->displayInfos())
      if (info.isSelected) return info.name;
  return "Display";
}

std::string HUDContentView::activeSourceName() const {
  if (appState_.captureMode() == CaptureMode::iosDevice && appState_.selectedIOSDeviceID())
    for (const IOSDeviceInfo& device : iosDevices())
      if (device.uniqueID == *appState_.selectedIOSDeviceID()) return device.name;
  return selectedDisplayName();
}

QString HUDContentView::selectedCameraName() const {
  if (!appState_.webcamEnabled()) return "No camera";
  const auto& id = appState_.webcamDeviceID();
  if (id)
    if (const auto name = cameraNames_.find(*id); name != cameraNames_.end())
      return shortCameraName(text(name->second));
  return "Camera";
}

QString HUDContentView::selectedMicName() const {
  const auto& id = appState_.microphoneDeviceID();
  if (id)
    if (const auto name = micNames_.find(*id); name != micNames_.end())
      return shortMicrophoneName(text(name->second));
  return "Mic";
}

bool HUDContentView::sourceMenuPresent() const {
  const CaptureMode mode = appState_.captureMode();
  if (mode != CaptureMode::display && mode != CaptureMode::iosDevice) return false;
  const std::size_t displays = services_.displays ? services_.displays->availableDisplays().size() : 0;
  return displays + iosDevices().size() >= 2;
}

void HUDContentView::refresh() {
  const CaptureMode mode = appState_.captureMode();
  for (const auto& [m, button] : modeButtons_) {
    const bool active = m == CaptureMode::display
                            ? (mode == CaptureMode::display || mode == CaptureMode::iosDevice)
                            : mode == m;
    const char* symbol = m == CaptureMode::display  ? "display"
                         : m == CaptureMode::window ? "macwindow"
                                                    : "rectangle.dashed";
    setSymbol(button, symbol, active ? kPrimary : kSecondary, 16);
    button->setProperty("selected", active);
    button->setStyleSheet(
        active ? "QToolButton { border: none; border-radius: 6px; background: rgba(255,255,255,26);"
                 " color: rgb(236,236,240); font-size: 9px; }"
               : "QToolButton { border: none; background: transparent; color: rgb(150,150,158);"
                 " font-size: 9px; }");
  }
  const bool room = mode == CaptureMode::livekitRoom;
  setSymbol(roomButton_, "person.2.wave.2", room ? kPrimary : kSecondary, 16);
  roomButton_->setStyleSheet(
      room ? "QToolButton { border: none; border-radius: 6px; background: rgba(255,255,255,26);"
             " color: rgb(236,236,240); font-size: 9px; }"
           : "QToolButton { border: none; background: transparent; color: rgb(150,150,158);"
             " font-size: 9px; }");

  sourceMenu_->setVisible(sourceMenuPresent());
  setSymbol(sourceMenu_, mode == CaptureMode::iosDevice ? "iphone" : "display", kPrimary, 14);
  sourceMenu_->setText(text(activeSourceName()));

  // A chosen device that is not connected keeps its name, in amber, and says so.
  const bool cameraGone = cameraMissing();
  setSymbol(cameraMenu_, appState_.webcamEnabled() ? "video.fill" : "video.slash",
            cameraGone ? kMissing : kPrimary, 14);
  cameraMenu_->setText(selectedCameraName());
  cameraMenu_->setToolTip(cameraGone ? QString("The camera “%1” is not connected")
                                           .arg(text(cameraNames_.at(*appState_.webcamDeviceID())))
                                     : QString("Select camera"));
  const bool micGone = microphoneMissing();
  setSymbol(micMenu_, appState_.microphoneEnabled() ? "mic.fill" : "mic.slash", micGone ? kMissing : kPrimary,
            14);
  micMenu_->setText(selectedMicName());
  micMenu_->setToolTip(micGone ? QString("The microphone “%1” is not connected")
                                     .arg(text(micNames_.at(*appState_.microphoneDeviceID())))
                               : QString("Select microphone"));
  meter_->setVisible(appState_.microphoneEnabled());
  setSymbol(systemAudioMenu_, appState_.systemAudioEnabled() ? "speaker.wave.2.fill" : "speaker.slash",
            kPrimary, 14);
  systemAudioMenu_->setText("System audio");

  const bool hidden = appState_.hideDesktopIcons();
  const bool canHide = services_.desktopIcons && services_.desktopIcons->canHide();
  setSymbol(iconToggle_, hidden ? "eye.slash" : "eye", hidden ? kPrimary : kSecondary, 14);
  iconToggle_->setEnabled(canHide || hidden);
  iconToggle_->setToolTip(!canHide && !hidden ? kNoDesktopIconSwitch
                          : hidden            ? "Show desktop icons"
                                              : "Hide desktop icons");

  const ControlState state = controlState();
  recordButton_->setVisible(state == ControlState::idle || state == ControlState::starting);
  recordButton_->setEnabled(state == ControlState::idle);
  const bool recording = state == ControlState::recording || state == ControlState::paused;
  pauseButton_->setVisible(recording);
  if (state == ControlState::paused) {
    setSymbol(pauseButton_, "play.fill", Qt::white, 16);
    pauseButton_->setToolTip("Resume recording");
  } else {
    setSymbol(pauseButton_, "pause.fill", Qt::white, 16);
    pauseButton_->setToolTip("Pause recording");
  }
  stopButton_->setVisible(recording || state == ControlState::finishing);
  stopButton_->setEnabled(recording);
  const bool stateChanged = state != shownState_;
  shownState_ = state;

  const QString source = text(appState_.selectedSourceName());
  sourceLine_->setVisible(!source.isEmpty());
  sourceLine_->setToolTip(source);
  sourceLine_->setText(sourceLine_->fontMetrics().elidedText(source, Qt::ElideMiddle, 560));
  errorLine_->setVisible(errorMessage_.has_value());
  errorLine_->setText(errorMessage_ ? text(*errorMessage_) : QString());
  // As wide as the message up to the line's most, and as tall as its wrapped lines: the panel
  // takes its size from its parts' sizes, which leave wrapping out.
  const QMargins margins = errorLine_->contentsMargins();
  const int width =
      std::min(errorLine_->maximumWidth(), errorLine_->fontMetrics().horizontalAdvance(errorLine_->text()) +
                                               margins.left() + margins.right() + 2);
  errorLine_->setMinimumSize(width, errorMessage_ ? errorLine_->heightForWidth(width) : 0);
  rebuildMenus();
  if (stateChanged) emit controlStateChanged();
}

void HUDContentView::rebuildMenus() {
  const CaptureMode mode = appState_.captureMode();
  QMenu* source = sourceMenu_->menu();
  source->clear();
  if (services_.displays) {
    for (const DisplayInfo& info : services_.displays->displayInfos()) {
      const QString label = QString("%1 (%2x%3)").arg(text(info.name)).arg(info.width).arg(info.height);
      entry(source, label, mode == CaptureMode::display && info.isSelected,
            [this, id = info.displayID] { chooseDisplay(id); });
    }
  }
  const std::vector<IOSDeviceInfo> devices = iosDevices();
  if (!devices.empty()) {
    source->addSeparator();
    QString unavailable;
    for (const IOSDeviceInfo& device : devices) {
      QAction* a = entry(source, text(device.name),
                         mode == CaptureMode::iosDevice && appState_.selectedIOSDeviceID() == device.uniqueID,
                         [this, id = device.uniqueID] { chooseIOSDevice(id); });
      a->setIcon(symbolIcon("iphone", kPrimary, 14));
      // A device that cannot be recorded here is shown, but cannot be chosen: Record would
      // only fail.
      if (!device.unrecordableReason.empty()) {
        a->setEnabled(false);
        a->setToolTip(text(device.unrecordableReason));
        unavailable = text(device.unrecordableReason);
      }
    }
    if (!unavailable.isEmpty()) {
      QAction* note = source->addAction(unavailable);
      note->setObjectName("iosUnavailableNote");
      note->setEnabled(false);
    }
    source->setToolTipsVisible(true);
  }

  QMenu* cameras = cameraMenu_->menu();
  cameras->clear();
  for (const camera::CameraDevice& device : availableCameras_)
    entry(cameras, text(device.name),
          appState_.webcamEnabled() && appState_.webcamDeviceID() == device.uniqueID,
          [this, id = device.uniqueID] { chooseCamera(id); });
  if (cameraMissing())
    entry(cameras, text(cameraNames_.at(*appState_.webcamDeviceID())) + " (not connected)", true, [] {
    })->setEnabled(false);
  cameras->addSeparator();
  entry(cameras, "Don't record camera", !appState_.webcamEnabled(), [this] { chooseNoCamera(); });

  QMenu* mics = micMenu_->menu();
  mics->clear();
  for (const AudioDeviceInfo& mic : availableMics_)
    entry(mics, text(mic.name), appState_.microphoneEnabled() && appState_.microphoneDeviceID() == mic.id,
          [this, id = mic.id] { chooseMicrophone(id); });
  if (microphoneMissing())
    entry(mics, text(micNames_.at(*appState_.microphoneDeviceID())) + " (not connected)",
          appState_.microphoneEnabled(), [] {})
        ->setEnabled(false);
  mics->addSeparator();
  entry(mics, "Don't record microphone", !appState_.microphoneEnabled(), [this] { chooseNoMicrophone(); });

  QMenu* audio = systemAudioMenu_->menu();
  audio->clear();
  entry(audio, "Record system audio from all apps", appState_.systemAudioEnabled(),
        [this] { chooseSystemAudio(true); });
  entry(audio, "Don't record system audio", !appState_.systemAudioEnabled(),
        [this] { chooseSystemAudio(false); });
}

void HUDContentView::setError(std::optional<std::string> message) {
  errorMessage_ = std::move(message);
  refresh();
}

// --- choices ----------------------------------------------------------------------------------

void HUDContentView::chooseMode(CaptureMode mode) {
  const CaptureMode before = appState_.captureMode();
  appState_.setCaptureMode(mode);
  // Window and Area are remembered once their window or area is chosen: a cancelled picker
  // leaves the mode that was remembered before.
  if (mode == CaptureMode::window) {
    showWindowPicker(before);
  } else if (mode == CaptureMode::area) {
    showAreaSelector(before);
  } else {
    rememberMode(mode);
  }
}

void HUDContentView::rememberMode(CaptureMode mode) {
  settings().setValue(kLastCaptureModeKey, text(std::string(rawValue(mode))));
}

CaptureMode HUDContentView::modeToGoBackTo(CaptureMode before) const {
  // A window or area mode without its window or area cannot record: the display can.
  if (before == CaptureMode::window && !appState_.selectedWindowID()) return CaptureMode::display;
  if (before == CaptureMode::area && !appState_.selectedAreaRect()) return CaptureMode::display;
  return before;
}

void HUDContentView::chooseDisplay(std::uint32_t displayID) {
  if (services_.displays) {
    std::optional<ShareableDisplay> chosen;
    for (const ShareableDisplay& display : services_.displays->availableDisplays())
      if (display.displayID == displayID) chosen = display;
    services_.displays->setSelectedDisplay(chosen);
  }
  appState_.setCaptureMode(CaptureMode::display);
  appState_.setSelectedIOSDeviceID(std::nullopt);
  refresh();
}

void HUDContentView::chooseIOSDevice(const std::string& uniqueID) {
  appState_.setCaptureMode(CaptureMode::iosDevice);
  appState_.setSelectedIOSDeviceID(uniqueID);
  for (const IOSDeviceInfo& device : iosDevices())
    if (device.uniqueID == uniqueID) appState_.setSelectedSourceName(device.name);
}

void HUDContentView::chooseCamera(const std::string& uniqueID) {
  cameraStandsIn_ = false;
  appState_.setWebcamEnabled(true);
  appState_.setWebcamDeviceID(uniqueID);
  settings().setValue(kLastWebcamEnabledKey, true);
  settings().setValue(kLastWebcamDeviceIDKey, text(uniqueID));
  appState_.cameraPreview().show(uniqueID);
}

void HUDContentView::chooseNoCamera() {
  appState_.setWebcamEnabled(false);
  settings().setValue(kLastWebcamEnabledKey, false);
  appState_.cameraPreview().close();
}

void HUDContentView::chooseMicrophone(const std::string& id) {
  micStandsIn_ = false;
  appState_.setMicrophoneEnabled(true);
  appState_.setMicrophoneDeviceID(id);
}

void HUDContentView::chooseNoMicrophone() {
  appState_.setMicrophoneEnabled(false);
}

void HUDContentView::chooseSystemAudio(bool enabled) {
  appState_.setSystemAudioEnabled(enabled);
  settings().setValue(kLastSystemAudioEnabledKey, enabled);
}

void HUDContentView::toggleDesktopIcons() {
  DesktopIconHider* icons = services_.desktopIcons;
  const bool hidden = !appState_.hideDesktopIcons();
  if (!icons || (hidden && !icons->canHide())) return;
  const bool done = icons->setHidden(hidden);
  // The toggle shows what the desktop really does.
  appState_.setHideDesktopIcons(icons->isHidden());
  if (done) return;
  // A desktop without a switch may be known only once hiding was tried: the toggle is then
  // switched off for good, saying why.
  const bool noSwitch = hidden && !icons->canHide();
  setError(noSwitch ? std::string(kNoDesktopIconSwitch) + "."
           : hidden ? "The desktop icons could not be hidden."
                    : "The desktop icons could not be shown again.");
  if (noSwitch) refresh();
}

// --- pickers ----------------------------------------------------------------------------------

void HUDContentView::showWindowPicker(CaptureMode cancelledMode) {
  if (services_.wayland) {
    // No program sees the windows of a Wayland desktop: its own prompt asks at the start.
    appState_.setCaptureMode(CaptureMode::window);
    appState_.setSelectedWindowID(services_.wayland->chosenWindowID);
    appState_.setSelectedSourceName("The window you choose in the desktop's prompt");
    rememberMode(CaptureMode::window);
    return;
  }
  WindowListSource windows =
      services_.pickableWindows ? services_.pickableWindows : x11WindowList(registry());
  windowPicker_ = std::make_unique<WindowPickerController>(std::move(windows), registry());
  windowPicker_->show(
      [this](std::uint32_t windowID, const std::string& title, const std::string& ownerName) {
        appState_.setCaptureMode(CaptureMode::window);
        appState_.setSelectedWindowID(windowID);
        appState_.setSelectedSourceName(ownerName.empty() ? title : ownerName + " — " + title);
        rememberMode(CaptureMode::window);
        windowPicker_.release()->deleteLater();
      },
      [this, back = modeToGoBackTo(cancelledMode)] {
        appState_.setCaptureMode(back);
        if (windowPicker_) windowPicker_.release()->deleteLater();
      });
}

std::uint32_t HUDContentView::displayOfScreen(QScreen* screen) const {
  if (services_.displayIdOf) return services_.displayIdOf(screen);
  if (!services_.displays || !screen) return 0;
  const std::vector<DisplayInfo> rows = services_.displays->displayInfos();
  for (const DisplayInfo& row : rows)
    if (text(row.name) == screen->name()) return row.displayID;
  const QRect g = screen->geometry();
  for (const DisplayInfo& row : rows)
    if (row.frame == RectD{double(g.x()), double(g.y()), double(g.width()), double(g.height())})
      return row.displayID;
  return 0;
}

void HUDContentView::showAreaSelector(CaptureMode cancelledMode) {
  areaSelector_ = std::make_unique<AreaSelectionController>(
      [this](QScreen* screen) { return displayOfScreen(screen); }, registry());
  // On Wayland the area is cut from the output chosen in the display menu, which the portal
  // is asked for: the overlay covers that output's screen alone (all of them when none shows it).
  QList<QScreen*> screens;
  if (services_.wayland && services_.displays && services_.displays->selectedDisplay())
    for (QScreen* screen : QGuiApplication::screens())
      if (displayOfScreen(screen) == services_.displays->selectedDisplay()->displayID)
        screens.push_back(screen);
  areaSelector_->show(
      screens,
      [this](const RectD& area, std::uint32_t displayID) {
        appState_.setCaptureMode(CaptureMode::area);
        appState_.setSelectedAreaRect(area);
        appState_.setSelectedDisplayID(displayID);
        appState_.setSelectedSourceName("Area " +
                                        std::to_string(static_cast<long long>(std::trunc(area.width))) + "×" +
                                        std::to_string(static_cast<long long>(std::trunc(area.height))));
        rememberMode(CaptureMode::area);
        areaSelector_.release()->deleteLater();
      },
      [this, back = modeToGoBackTo(cancelledMode)] {
        appState_.setCaptureMode(back);
        if (areaSelector_) areaSelector_.release()->deleteLater();
      });
}

// --- record, pause, stop ---------------------------------------------------------------------

void HUDContentView::startRecording() {
  if (isBusy()) return;  // a start, a recording or a finish is under way
  setError(std::nullopt);
  const CaptureMode mode = appState_.captureMode();
  if (mode == CaptureMode::window && !appState_.selectedWindowID()) {
    showWindowPicker();
    return;
  }
  if (mode == CaptureMode::area && !appState_.selectedAreaRect()) {
    showAreaSelector();
    return;
  }
  if (appState_.microphoneEnabled() && microphoneMissing()) {
    // Recording would go on without it, silently: the user chooses.
    setError("The microphone “" + micNames_.at(*appState_.microphoneDeviceID()) +
             "” is not connected. Connect it, or choose another microphone.");
    return;
  }
  if (mode == CaptureMode::iosDevice) {
    const auto& id = appState_.selectedIOSDeviceID();
    const std::optional<IOSDeviceInfo> device = id ? services_.platform->iosDevice(*id) : std::nullopt;
    if (!device || !device->unrecordableReason.empty()) {
      setError(device ? device->unrecordableReason + "."
                      : "iOS device disconnected. Reconnect it and pick again from the source dropdown.");
      appState_.setCaptureMode(CaptureMode::display);
      appState_.setSelectedIOSDeviceID(std::nullopt);
      return;
    }
  }
  recordingEngine_ = std::make_unique<RecordingEngine>(appState_, *services_.platform);
  if (appState_.webcamEnabled() && appState_.cameraPreview().isShowing()) {
    CameraPreviewController* preview = &appState_.cameraPreview();
    recordingEngine_->onSessionReady = [preview](const std::filesystem::path& folder) {
      preview->startRecording(folder / "recording" / SessionWriter::webcamFilename);
    };
  }
  recordingEngine_->onStreamStopped = [this](const RecordingEngine::StreamStop& stop) {
    // The recording ended by itself (the window closed, the display went away): what was
    // recorded is kept and opened like a stopped recording.
    appState_.cameraPreview().stopRecording();
    finished(stop.folder, stop.finishError ? *stop.finishError : std::string());
    if (!stop.finishError) setError("Recording stopped: " + stop.error);
  };
  // An input lost while recording: the recording goes on, and the panel says so at once.
  recordingEngine_->onInputLost = [this](const std::string& message) { setError(message); };
  starting_ = true;
  discardAfterStop_ = false;
  refresh();
  // The start runs from the event loop, after the panel has shown that it is starting.
  QTimer::singleShot(0, this, [this] { runStart(); });
}

void HUDContentView::runStart() {
  if (!recordingEngine_) {
    starting_ = false;
    refresh();
    return;
  }
  try {
    recordingEngine_->startRecording();
    if (appState_.selectedSourceName().empty()) appState_.setSelectedSourceName(selectedDisplayName());
  } catch (const std::exception& e) {
    const std::string description = e.what();
    // A webcam movie begun for the session is ended (the session folder is gone).
    appState_.cameraPreview().stopRecording();
    if (description.find("declined") != std::string::npos || description.find("3801") != std::string::npos)
      errorMessage_ = "Grant screen recording access in the system dialog, then click Record again.";
    else
      errorMessage_ = description;
    appState_.setIsRecording(false);
    recordingEngine_.reset();  // nothing of a failed start keeps running
  }
  starting_ = false;
  if (choiceLine_) {
    // The desktop's prompt has answered.
    choiceLine_->clear();
    choiceLine_->hide();
  }
  refresh();
  if (quitAfterStop_ && appState_.isRecording()) stopRecording();
}

void HUDContentView::pauseRecording() {
  if (recordingEngine_) recordingEngine_->pauseRecording();
}

void HUDContentView::resumeRecording() {
  if (recordingEngine_) recordingEngine_->resumeRecording();
}

void HUDContentView::stopRecording() {
  if (starting_ || appState_.isFinishing()) return;
  // The webcam movie first: it returns once its file is whole, so the editor never opens a
  // half-written webcam file.
  appState_.cameraPreview().stopRecording();
  if (!recordingEngine_) {
    finished(std::nullopt, {});
    return;
  }
  const JobHandle job = recordingEngine_->finishRecording([this](const RecordingEngine::Finished& done) {
    std::string error;
    if (done.error) {
      try {
        std::rethrow_exception(done.error);
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "finishing the recording failed";
      }
    } else if (done.cancelled) {
      error = "Finishing the recording was cancelled";
    }
    finished(done.folder, error, done.notice);
  });
  if (!job.isValid()) finished(std::nullopt, {});
  refresh();
}

void HUDContentView::discardRecording() {
  if (starting_ || appState_.isFinishing() || !appState_.isRecording()) return;
  discardAfterStop_ = true;
  stopRecording();
}

void HUDContentView::finished(std::optional<std::filesystem::path> folder, const std::string& error,
                              const std::optional<std::string>& notice) {
  retireEngine();
  const bool discard = std::exchange(discardAfterStop_, false);
  if (!error.empty()) {
    log("ERROR stopping recording: " + error);
    setError(error);
  } else if (discard && folder) {
    log("Recording cancelled. Session dir: " + folder->string());
    refresh();
    emit recordingDiscarded(QString::fromStdString(folder->string()));
  } else {
    log("Recording stopped. Session dir: " + (folder ? folder->string() : std::string("nil")));
    if (!folder) log("ERROR: sessionDir is nil after stopRecording");
    // What the recording lacks (the screen sent no picture) is said by the editor that opens
    // it, which hides the panel; said here when there is no folder to open.
    if (notice && !folder)
      setError(*notice);
    else
      refresh();
    if (folder)
      emit recordingFinished(QString::fromStdString(folder->string()),
                             notice ? QString::fromStdString(*notice) : QString());
  }
  if (quitAfterStop_) {
    quitAfterStop_ = false;
    emit quitRequested();
  }
}

void HUDContentView::retireEngine() {
  // The engine may be the caller (its finishing report): it goes once the call has returned.
  if (recordingEngine_) {
    retiredEngine_ = std::move(recordingEngine_);
    QTimer::singleShot(0, this, [this] { retiredEngine_.reset(); });
  }
}

void HUDContentView::setApplicationMenu(QMenu* menu) {
  if (QMenu* old = menuButton_->menu(); old && old != menu) old->deleteLater();
  if (menu) menu->setParent(menuButton_, menu->windowFlags());
  menuButton_->setMenu(menu);
  menuButton_->setVisible(menu != nullptr);
  menuDivider_->setVisible(menu != nullptr);
}

void HUDContentView::requestQuit() {
  if (!isBusy()) {
    emit quitRequested();
    return;
  }
  // A running recording is never lost: it is stopped and finished, then the quit goes on.
  quitAfterStop_ = true;
  if (appState_.isRecording()) stopRecording();
}

// --- showing ----------------------------------------------------------------------------------

void HUDContentView::readDevices() {
  availableMics_ = services_.microphones ? services_.microphones() : std::vector<AudioDeviceInfo>{};
  availableCameras_ = services_.cameras ? services_.cameras->cameras() : std::vector<camera::CameraDevice>{};
  for (const AudioDeviceInfo& mic : availableMics_) micNames_[mic.id] = mic.name;
  for (const camera::CameraDevice& device : availableCameras_) cameraNames_[device.uniqueID] = device.name;
}

void HUDContentView::scheduleDevicesChanged() {
  if (devicesChangePending_) return;
  devicesChangePending_ = true;
  // After the rest of the burst's word, which is already queued.
  QTimer::singleShot(0, this, [this] {
    devicesChangePending_ = false;
    devicesChanged();
  });
}

void HUDContentView::devicesChanged() {
  const bool micWasMissing = microphoneMissing();
  const bool cameraWasMissing = cameraMissing();
  readDevices();

  // The microphone: the remembered one back in place of its stand-in; the first one when none
  // is chosen yet; a chosen one that is gone stays chosen (and shows as missing).
  const std::optional<std::string> rememberedMic =
      UserSettings::readText(settings(), kLastMicrophoneDeviceIDKey);
  const std::optional<std::string> mic = appState_.microphoneDeviceID();
  if (rememberedMic && rememberedMic != mic && listed(availableMics_, *rememberedMic) &&
      (micStandsIn_ || !mic || !listed(availableMics_, *mic))) {
    micStandsIn_ = false;
    appState_.setMicrophoneDeviceID(rememberedMic);
    log("Microphone back: " + *rememberedMic);
  } else if (!mic && !availableMics_.empty()) {
    standingIn_ = micStandsIn_ = rememberedMic.has_value();
    appState_.setMicrophoneDeviceID(availableMics_.front().id);
    standingIn_ = false;
  } else if (micWasMissing && !microphoneMissing() && appState_.microphoneEnabled()) {
    // The meter's stream ended with the device: one anew for it.
    audioLevelMonitor_->stop();
    audioLevelMonitor_->start(appState_.microphoneDeviceID());
  }

  // The camera likewise; its preview opens again on the camera that came back.
  const std::optional<std::string> rememberedCamera =
      UserSettings::readText(settings(), kLastWebcamDeviceIDKey);
  const std::optional<std::string> camera = appState_.webcamDeviceID();
  std::optional<std::string> reopen;
  if (rememberedCamera && rememberedCamera != camera && listed(availableCameras_, *rememberedCamera) &&
      (cameraStandsIn_ || !camera || !listed(availableCameras_, *camera))) {
    cameraStandsIn_ = false;
    appState_.setWebcamDeviceID(rememberedCamera);
    reopen = rememberedCamera;
  } else if (!camera && appState_.webcamEnabled() && !availableCameras_.empty()) {
    cameraStandsIn_ = rememberedCamera.has_value();
    appState_.setWebcamDeviceID(availableCameras_.front().uniqueID);
    reopen = availableCameras_.front().uniqueID;
  } else if (cameraWasMissing && !cameraMissing()) {
    reopen = camera;
  }
  if (reopen && appState_.webcamEnabled() && !isBusy()) appState_.cameraPreview().show(*reopen);
  refresh();
}

bool HUDContentView::microphoneMissing() const {
  const auto& id = appState_.microphoneDeviceID();
  return id && !listed(availableMics_, *id) && micNames_.contains(*id);
}

bool HUDContentView::cameraMissing() const {
  const auto& id = appState_.webcamDeviceID();
  return appState_.webcamEnabled() && id && !listed(availableCameras_, *id) && cameraNames_.contains(*id);
}

void HUDContentView::restoreChoices() {
  if (services_.displays) {
    services_.displays->refreshDisplays();
    services_.displays->startMonitoringDisplayChanges();
  }
  readDevices();
  // A remembered device that is not there is stood in for by the first of its list, and stays
  // remembered: it is chosen again when it comes back.
  const auto remembered = [](QSettings& s, const char* key, const auto& list) {
    const std::optional<std::string> id = UserSettings::readText(s, key);
    return id && !list.empty() && std::none_of(list.begin(), list.end(), [&](const auto& device) {
             return deviceId(device) == *id;
           });
  };
  micStandsIn_ = remembered(settings(), kLastMicrophoneDeviceIDKey, availableMics_);
  cameraStandsIn_ = remembered(settings(), kLastWebcamDeviceIDKey, availableCameras_);
  standingIn_ = micStandsIn_;
  restoreRecordingChoices(appState_, settings(), availableMics_, availableCameras_);
  standingIn_ = false;
  refresh();
  QTimer::singleShot(kRestoreMeterDelayMs, this, [this] {
    if (appState_.microphoneEnabled()) audioLevelMonitor_->start(appState_.microphoneDeviceID());
  });
}

void HUDContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) restoreChoices();
}

void HUDContentView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 30), 1));
  p.setBrush(QColor(28, 28, 32, 235));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---------------------------------------------------------------------------------------------

HUDWindowController::HUDWindowController(RecordingPanelServices services, QObject* parent) : QObject(parent) {
  AppState* state = services.appState;
  WindowManager& registry = services.windows ? *services.windows : WindowManager::shared();
  if (services.cameras && !state->cameraPreview().presenter())
    cameraPreview_ = installCameraPreview(*state, services.cameras, registry, services.log);
  panel_ = std::make_unique<ActivatingPanel>();
  panel_->setObjectName("recordingPanel");
  panel_->setWindowTitle("Korvane");
  QPointer<AppState> weakState(state);
  panel_->shouldActivateOnClick = [weakState] { return !weakState || !weakState->isRecording(); };
  const bool translucent = translucencyWorks();
  if (translucent) panel_->setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(panel_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  content_ = new HUDContentView(std::move(services), panel_.get());
  layout->addWidget(content_);
  panel_->installEventFilter(this);
  new RegistryEntry(panel_.get(), registry);
  panel_->adjustSize();
  positionOnScreen();
}

HUDWindowController::~HUDWindowController() = default;

void HUDWindowController::showWindow() {
  panel_->show();
  positionOnScreen();
}

void HUDWindowController::close() {
  panel_->hide();
}

void HUDWindowController::positionOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect v = screen->availableGeometry();
  const QSize size = panel_->size();
  panel_->move(v.x() + (v.width() - size.width()) / 2, v.y() + kTopMargin);
}

bool HUDWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_.get() && event->type() == QEvent::Resize) {
    positionOnScreen();
    if (!panel_->testAttribute(Qt::WA_TranslucentBackground)) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(panel_->rect()), 12, 12);
      panel_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace korvane::ui::recording
