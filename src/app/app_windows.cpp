#include "app/app_windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "app/about_texts.h"
#include "capture/app_state.h"
#include "capture/recording_engine.h"
#include "ui/editorwindow/palette.h"

namespace korvane::app {

namespace {

QPixmap appIcon(int size) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, size, size);
  fill.setColorAt(0, QColor(72, 72, 80));
  fill.setColorAt(1, QColor(28, 28, 34));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
  p.setBrush(QColor(255, 59, 48));
  p.drawEllipse(QRectF(size * 0.3, size * 0.3, size * 0.4, size * 0.4));
  return pixmap;
}

QLabel* secondary(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
  return label;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("aboutWindow");
  setWindowTitle("About Korvane");
  setFixedSize(420, 340);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 24, 28, 24);
  column->setSpacing(10);
  auto* icon = new QLabel(this);
  icon->setPixmap(appIcon(72));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* name = new QLabel("Korvane", this);
  QFont big = name->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setWeight(QFont::DemiBold);
  name->setFont(big);
  name->setAlignment(Qt::AlignCenter);
  column->addWidget(name);
  const QString version = QCoreApplication::applicationVersion();
  const QVariant build = qApp ? qApp->property("buildNumber") : QVariant();
  auto* versionLine = secondary(
      aboutVersionText(version.isEmpty() ? std::nullopt : std::optional<std::string>(version.toStdString()),
                       build.typeId() == QMetaType::QString
                           ? std::optional<std::string>(build.toString().toStdString())
                           : std::nullopt),
      this);
  versionLine->setObjectName("versionLine");
  versionLine->setAlignment(Qt::AlignCenter);
  column->addWidget(versionLine);
  auto* credits = secondary(aboutCredits(), this);
  credits->setObjectName("credits");
  QFont small = credits->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  credits->setFont(small);
  credits->setWordWrap(true);
  credits->setAlignment(Qt::AlignCenter);
  column->addWidget(credits);
  column->addStretch(1);
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

StandInRecordingPanel::StandInRecordingPanel(RecordingPanelContext context, EngineFactory makeEngine,
                                             std::function<void()> openProject, std::function<void()> closed)
    : QWidget(nullptr,
              Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      appState_(context.appState),
      openEditor_(std::move(context.openEditor)),
      discardRecording_(std::move(context.discardRecording)),
      controlsChanged_(std::move(context.controlsChanged)),
      makeEngine_(std::move(makeEngine)),
      closed_(std::move(closed)) {
  setObjectName("recordingPanel");
  setWindowTitle("Korvane");
  setFixedSize(640, 52);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  record_ = new QPushButton("Record", this);
  record_->setObjectName("recordButton");
  stop_ = new QPushButton("Stop", this);
  stop_->setObjectName("stopButton");
  status_ = secondary("Records the whole screen", this);
  auto* open = new QPushButton("Open Project...", this);
  open->setObjectName("openProjectButton");
  row->addWidget(record_);
  row->addWidget(stop_);
  row->addWidget(status_, 1);
  row->addWidget(open);
  if (QMenu* menu = context.applicationMenu) {
    auto* more = new QToolButton(this);
    more->setObjectName("applicationMenuButton");
    more->setText("Korvane");
    more->setPopupMode(QToolButton::InstantPopup);
    menu->setParent(more, menu->windowFlags());
    more->setMenu(menu);
    row->addWidget(more);
  }
  connect(record_, &QPushButton::clicked, this, [this] { record(); });
  connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
  connect(open, &QPushButton::clicked, this, [openProject = std::move(openProject)] {
    if (openProject) openProject();
  });
  connect(&appState_, &AppState::isRecordingChanged, this, &StandInRecordingPanel::updateControls);
  connect(&appState_, &AppState::isFinishingChanged, this, &StandInRecordingPanel::updateControls);
  updateControls();
}

StandInRecordingPanel::~StandInRecordingPanel() = default;

void StandInRecordingPanel::showPanel() {
  show();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center().x() - width() / 2, area.top() + 12);
  }
  raise();
}

void StandInRecordingPanel::record() {
  if (appState_.isRecording() || appState_.isFinishing() || !makeEngine_) return;
  engine_ = makeEngine_(appState_);
  try {
    engine_->startRecording();
  } catch (const std::exception& error) {
    engine_.reset();
    status_->setText(QString::fromLocal8Bit(error.what()));
    return;
  }
  status_->setText("Recording...");
}

std::optional<std::filesystem::path> StandInRecordingPanel::stopAndFinish() {
  if (!engine_ || !appState_.isRecording()) return std::nullopt;
  std::optional<std::filesystem::path> folder;
  try {
    folder = engine_->stopRecording();
  } catch (const std::exception& error) {
    status_->setText(QString::fromLocal8Bit(error.what()));
    return std::nullopt;
  }
  status_->setText("Records the whole screen");
  return folder;
}

void StandInRecordingPanel::stop() {
  std::optional<std::filesystem::path> folder = stopAndFinish();
  if (folder && openEditor_) openEditor_(*folder, {});
}

void StandInRecordingPanel::discard() {
  std::optional<std::filesystem::path> folder = stopAndFinish();
  if (folder && discardRecording_) discardRecording_(*folder);
}

void StandInRecordingPanel::pauseOrResume() {
  if (!engine_ || !appState_.isRecording()) return;
  if (appState_.isPaused())
    engine_->resumeRecording();
  else
    engine_->pauseRecording();
}

RecordingControls StandInRecordingPanel::controls() const {
  if (appState_.isFinishing()) return RecordingControls::finishing;
  if (appState_.isRecording())
    return appState_.isPaused() ? RecordingControls::paused : RecordingControls::recording;
  return RecordingControls::idle;
}

void StandInRecordingPanel::finishRunningRecording() {
  if (!engine_ || !appState_.isRecording()) return;
  try {
    engine_->stopRecording();
  } catch (const std::exception&) {
    // The folder stays in the working folder, where the next start recovers it.
  }
}

void StandInRecordingPanel::updateControls() {
  record_->setEnabled(!appState_.isRecording() && !appState_.isFinishing());
  stop_->setEnabled(appState_.isRecording());
  if (controlsChanged_) controlsChanged_();
}

void StandInRecordingPanel::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closed_) QMetaObject::invokeMethod(this, closed_, Qt::QueuedConnection);
}

}  // namespace korvane::app
