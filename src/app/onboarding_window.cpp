#include "app/onboarding_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "capture/permission_manager.h"
#include "ui/editorwindow/palette.h"

namespace korvane::app {

namespace {

// Nothing is granted on Linux: each row says what is looked for, and while it is missing what
// to install or enable (after the checks of platform/x11/capability_checks.h and
// platform/wayland/wayland_capability_checks.h).
constexpr const char* kIntro =
    "Korvane looks at what this computer offers for recording.\nNothing needs to be granted; a "
    "missing item says what to set up.";
constexpr const char* kScreenLine = "The X display, read through MIT-SHM";
constexpr const char* kScreenHint = "Log in to an X11 (Xorg) session with MIT-SHM.";
constexpr const char* kInputLine = "The X input extension, for clicks and keys";
constexpr const char* kInputHint = "Log in to an X11 (Xorg) session with XInput 2.";
constexpr const char* kMicrophoneLine = "A sound input, to record your voice";
constexpr const char* kMicrophoneHint = "Connect a microphone; PulseAudio or PipeWire must be running.";
constexpr const char* kCameraLine = "A video device, for the webcam overlay";
constexpr const char* kCameraHint = "Connect a webcam that your user can open (group video).";
constexpr const char* kSpeechLine = "The speech model, for transcripts & captions";
constexpr const char* kSpeechHint = "Install it: sudo apt install pocketsphinx-en-us";
// On Wayland, where the desktop's portal shares the screen and nothing reports input.
constexpr const char* kWaylandScreenLine = "Screen sharing through the desktop portal";
constexpr const char* kWaylandScreenHint = "Install xdg-desktop-portal with your desktop's backend.";
constexpr const char* kWaylandInputLine = "Wayland tells no program of clicks and keys";
constexpr const char* kWaylandInputHint = "Not recorded on Wayland; log in to X11 to record them.";
constexpr const char* kWaylandPortalNote =
    "On Wayland your desktop asks which screen or window to share when you first record. Korvane remembers "
    "the screen you choose, so later recordings start without asking; a window is asked for each time.";

// A drawn status mark: a filled green circle with a check, or an open grey ring.
QPixmap statusMark(bool granted, int size = 20) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(1.5, 1.5, size - 3, size - 3);
  if (granted) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(52, 199, 89));
    p.drawEllipse(box);
    QPen pen(Qt::white, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const double s = size;
    p.drawPolyline(
        QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.45, s * 0.66), QPointF(s * 0.71, s * 0.37)}));
  } else {
    p.setPen(QPen(QColor(150, 150, 150), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
  }
  return pixmap;
}

QPixmap recordSymbol(int size = 48) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor red(255, 59, 48);
  p.setPen(QPen(red, size * 0.07));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88));
  p.setPen(Qt::NoPen);
  p.setBrush(red);
  p.drawEllipse(QRectF(size * 0.25, size * 0.25, size * 0.5, size * 0.5));
  return pixmap;
}

}  // namespace

PermissionRow::PermissionRow(const QString& title, const QString& description, const QString& hint,
                             bool required, std::function<void()> onRequest, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  mark_ = new QLabel(this);
  mark_->setObjectName("statusMark");
  row->addWidget(mark_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(4);
  auto* name = new QLabel(title, this);
  name->setObjectName("title");
  QFont medium = name->font();
  medium.setWeight(QFont::Medium);
  name->setFont(medium);
  titleLine->addWidget(name);
  if (!required) {
    auto* badge = new QLabel("Optional", this);
    badge->setObjectName("optionalBadge");
    QFont caption = badge->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    badge->setFont(caption);
    badge->setStyleSheet(QString("color: %1; background: rgba(128,128,128,0.25); border-radius: 7px; "
                                 "padding: 1px 6px;")
                             .arg(ui::palette::secondaryText().name()));
    titleLine->addWidget(badge);
  }
  titleLine->addStretch(1);
  texts->addLayout(titleLine);
  auto* line = new QLabel(description, this);
  line->setObjectName("description");
  QFont caption = line->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  line->setFont(caption);
  line->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
  texts->addWidget(line);
  hint_ = new QLabel(hint, this);
  hint_->setObjectName("hint");
  // A row keeps its height when its hint goes, so that the window need not change size.
  QSizePolicy keep = hint_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  hint_->setSizePolicy(keep);
  hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  hint_->setFont(caption);
  hint_->setStyleSheet(QString("color: %1;").arg(ui::palette::systemOrange().name()));
  texts->addWidget(hint_);
  row->addLayout(texts, 1);

  grant_ = new QPushButton("Check Again", this);
  grant_->setObjectName("grantButton");
  QFont small = grant_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  grant_->setFont(small);
  connect(grant_, &QPushButton::clicked, this, [onRequest = std::move(onRequest)] {
    if (onRequest) onRequest();
  });
  row->addWidget(grant_, 0, Qt::AlignVCenter);
  setGranted(false);
}

void PermissionRow::setGranted(bool granted) {
  granted_ = granted;
  mark_->setPixmap(statusMark(granted));
  mark_->setProperty("granted", granted);
  grant_->setVisible(!granted);
  hint_->setVisible(!granted);
}

OnboardingWindow::OnboardingWindow(PermissionManager& permissions, std::function<void()> onComplete,
                                   QStringList recentProjects, std::function<void(const QString&)> openRecent,
                                   QWidget* parent, CaptureBackend backend)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      permissions_(permissions),
      onComplete_(std::move(onComplete)) {
  setObjectName("welcomeWindow");
  setWindowTitle("Welcome to Korvane");

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 24, 20, 24);
  stack->setSpacing(18);

  auto* symbol = new QLabel(this);
  symbol->setPixmap(recordSymbol());
  symbol->setAlignment(Qt::AlignCenter);
  stack->addWidget(symbol);

  auto* heading = new QLabel("Welcome to Korvane", this);
  heading->setObjectName("heading");
  QFont title = heading->font();
  title.setPointSizeF(title.pointSizeF() * 1.6);
  title.setWeight(QFont::DemiBold);
  heading->setFont(title);
  heading->setAlignment(Qt::AlignCenter);
  stack->addWidget(heading);

  auto* intro = new QLabel(kIntro, this);
  intro->setObjectName("intro");
  intro->setAlignment(Qt::AlignCenter);
  intro->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
  stack->addWidget(intro);
  const bool wayland = backend == CaptureBackend::wayland;
  QLabel* portal = nullptr;
  if (wayland) {
    portal = new QLabel(kWaylandPortalNote, this);
    portal->setObjectName("portalNote");
    portal->setWordWrap(true);
    portal->setAlignment(Qt::AlignCenter);
    QFont caption = portal->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    portal->setFont(caption);
    portal->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
    stack->addWidget(portal);
  }

  auto* list = new QFrame(this);
  list->setObjectName("permissionList");
  list->setStyleSheet("#permissionList { background: rgba(128,128,128,0.12); border-radius: 8px; }");
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(16, 12, 16, 12);
  rows->setSpacing(12);
  struct Entry {
    const char* title;
    const char* description;
    const char* hint;
    bool required;
    std::function<void(PermissionManager&)> request;
  };
  const Entry entries[] = {
      {"Screen Recording", wayland ? kWaylandScreenLine : kScreenLine,
       wayland ? kWaylandScreenHint : kScreenHint, true,
       [](PermissionManager& m) { m.requestScreenRecording(); }},
      {"Clicks and Keystrokes", wayland ? kWaylandInputLine : kInputLine,
       wayland ? kWaylandInputHint : kInputHint, !wayland,
       [](PermissionManager& m) { m.requestAccessibility(); }},
      {"Microphone", kMicrophoneLine, kMicrophoneHint, true,
       [](PermissionManager& m) { m.requestMicrophone(); }},
      {"Camera", kCameraLine, kCameraHint, false, [](PermissionManager& m) { m.requestCamera(); }},
      {"Speech Recognition", kSpeechLine, kSpeechHint, false,
       [](PermissionManager& m) { m.requestSpeechRecognition(); }},
  };
  int index = 0;
  for (const Entry& entry : entries) {
    auto* row = new PermissionRow(
        entry.title, entry.description, entry.hint, entry.required,
        [this, request = entry.request] { request(permissions_); }, list);
    row->setObjectName(QString("permissionRow%1").arg(index++));
    rows->addWidget(row);
    rows_.push_back(row);
  }
  stack->addWidget(list);

  if (!recentProjects.isEmpty()) {
    auto* recentTitle = new QLabel("Recent Projects", this);
    recentTitle->setObjectName("recentProjectsTitle");
    QFont bold = recentTitle->font();
    bold.setWeight(QFont::DemiBold);
    recentTitle->setFont(bold);
    stack->addWidget(recentTitle);
    auto* recentList = new QVBoxLayout;
    recentList->setSpacing(2);
    int shown = 0;
    for (const QString& path : recentProjects) {
      if (shown == kMaxRecentProjects) break;
      const QString name =
          QString::fromStdString(std::filesystem::path(path.toStdString()).filename().string());
      auto* open = new QPushButton(name, this);
      open->setObjectName(QString("recentProject%1").arg(shown++));
      open->setFlat(true);
      open->setToolTip(path);
      open->setCursor(Qt::PointingHandCursor);
      open->setStyleSheet("text-align: left; padding: 3px 6px;");
      connect(open, &QPushButton::clicked, this, [this, path, openRecent] {
        complete();  // the window closes; the copies captured here stay
        if (openRecent) openRecent(path);
      });
      recentList->addWidget(open);
    }
    stack->addLayout(recentList);
  }
  stack->addStretch(1);

  auto* buttons = new QHBoxLayout;
  auto* skip = new QPushButton("Skip for Now", this);
  skip->setObjectName("skipButton");
  skip->setFlat(true);
  skip->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
  auto* next = new QPushButton("Continue", this);
  next->setObjectName("continueButton");
  next->setDefault(true);
  next->setMinimumHeight(32);
  next->setMinimumWidth(110);
  buttons->addWidget(skip);
  buttons->addStretch(1);
  buttons->addWidget(next);
  stack->addLayout(buttons);
  connect(skip, &QPushButton::clicked, this, &OnboardingWindow::complete);
  connect(next, &QPushButton::clicked, this, &OnboardingWindow::complete);

  for (auto changed :
       {&PermissionManager::screenRecordingGrantedChanged, &PermissionManager::accessibilityGrantedChanged,
        &PermissionManager::microphoneGrantedChanged, &PermissionManager::cameraGrantedChanged,
        &PermissionManager::speechRecognitionGrantedChanged}) {
    connect(&permissions_, changed, this, &OnboardingWindow::refreshRows);
  }
  refreshRows();
  // Taller than usual when the rows with their hints need it.
  // (A wrapped line asks for one line's height only: the rest of its lines come on top.)
  const int wrapped =
      portal ? std::max(0, portal->heightForWidth(kWidth - 40) - portal->minimumSizeHint().height()) : 0;
  setFixedSize(kWidth, std::max(kHeight, layout()->totalMinimumSize().height() + wrapped));
}

PermissionRow* OnboardingWindow::row(int index) const {
  return index >= 0 && index < int(rows_.size()) ? rows_[std::size_t(index)] : nullptr;
}

void OnboardingWindow::refreshRows() {
  rows_[0]->setGranted(permissions_.screenRecordingGranted());
  rows_[1]->setGranted(permissions_.accessibilityGranted());
  rows_[2]->setGranted(permissions_.microphoneGranted());
  rows_[3]->setGranted(permissions_.cameraGranted());
  rows_[4]->setGranted(permissions_.speechRecognitionGranted());
}

void OnboardingWindow::complete() {
  if (completed_) return;
  completed_ = true;
  if (onComplete_) onComplete_();
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
  // Closed by its title bar: the same as "Skip for Now", so the application never runs on
  // without a window.
  event->accept();
  complete();
}

}  // namespace korvane::app
