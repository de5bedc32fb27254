#include "ui/recording/teleprompter.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSlider>
#include <QStackedLayout>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/x11/window_manager.h"
#include "ui/recording/panel_windows.h"
#include "ui/recording/symbols.h"

namespace korvane::ui::recording {

namespace {

std::int64_t monotonicNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TeleprompterScrollModel::TeleprompterScrollModel(Clock clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : Clock(monotonicNow)) {
  timer_.setInterval(kTickMs);
  timer_.setTimerType(Qt::PreciseTimer);
  // Each fire queues its step, as a tick that arrives after a pause must find nothing to do.
  connect(&timer_, &QTimer::timeout, this, [this] {
    QMetaObject::invokeMethod(
        this, [this] { tick(); }, Qt::QueuedConnection);
  });
}

void TeleprompterScrollModel::setOffset(double offset) {
  if (offset == offset_) return;
  offset_ = offset;
  emit offsetChanged(offset_);
}

void TeleprompterScrollModel::setSpeed(double speed) {
  if (speed == speed_) return;
  speed_ = speed;
  emit speedChanged(speed_);
}

void TeleprompterScrollModel::play() {
  if (isPlaying_) return;
  isPlaying_ = true;
  lastTick_ = clock_();
  timer_.start();
  emit isPlayingChanged(true);
}

void TeleprompterScrollModel::pause() {
  if (!isPlaying_) return;
  isPlaying_ = false;
  timer_.stop();
  lastTick_.reset();
  emit isPlayingChanged(false);
}

void TeleprompterScrollModel::tick() {
  if (!lastTick_) return;
  const std::int64_t now = clock_();
  const double elapsed = static_cast<double>(now - *lastTick_) / 1e9;
  lastTick_ = now;
  if (elapsed > 0) setOffset(offset_ + elapsed * speed_);
}

double teleprompterEditorFontSize(double fontSize) {
  return std::max(fontSize * 0.6, 14.0);
}

// ---------------------------------------------------------------------------------------------

TeleprompterScrollingView::TeleprompterScrollingView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TeleprompterScrollingView::setState(const QString& text, double offset, double fontSize, bool mirrored) {
  text_ = text;
  offset_ = offset;
  fontSize_ = fontSize;
  mirrored_ = mirrored;
  update();
}

void TeleprompterScrollingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.save();
  if (mirrored_) {
    p.translate(width(), 0);
    p.scale(-1, 1);
  }
  QTextDocument document;
  QFont font("DejaVu Sans");
  font.setPointSizeF(fontSize_);
  font.setWeight(QFont::Medium);
  document.setDefaultFont(font);
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document.setDefaultTextOption(option);
  document.setDocumentMargin(0);
  const double spacing = fontSize_ * 0.4;
  document.setDefaultStyleSheet(QString("p { color: white; }"));
  document.setHtml("<div style=\"color:white; line-height:" +
                   QString::number(100 + int(std::round(spacing / fontSize_ * 100))) + "%\">" +
                   text_.toHtmlEscaped().replace("\n", "<br>") + "</div>");
  document.setTextWidth(std::max(0, width() - 40));
  p.translate(20, height() * 0.5 - offset_);
  document.drawContents(&p);
  p.restore();
  // The reading line.
  p.fillRect(QRectF(0, height() / 2.0 - 1, width(), 2), QColor(255, 0, 0, int(0.3 * 255)));
}

// ---------------------------------------------------------------------------------------------

const QString& TeleprompterView::welcomeText(bool recorded) {
  static const QString start =
      "Welcome to Korvane Teleprompter.\n\n"
      "Type or paste your script here, then press Play to start scrolling.\n\n"
      "Adjust the speed and font size using the controls above.\n\n"
      "The mirror option flips the text horizontally for use with a teleprompter mirror rig.\n\n";
  static const QString excluded =
      start + "This window is excluded from screen capture, so it won't appear in your recording.";
  static const QString shown =
      start +
      "On Wayland this window appears in your recording when it is on the screen you record: put it on "
      "another screen, or record an area or a window without it.";
  return recorded ? shown : excluded;
}

TeleprompterView::TeleprompterView(const QString& initialText, TeleprompterScrollModel::Clock clock,
                                   QWidget* parent)
    : QWidget(parent), scroll_(new TeleprompterScrollModel(std::move(clock), this)) {
  setMinimumSize(300, 200);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName("teleprompterControls");
  bar->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 6, 12, 6);
  row->setSpacing(8);
  playButton_ = new QToolButton(bar);
  playButton_->setAutoRaise(true);
  playButton_->setFixedWidth(24);
  playButton_->setShortcut(QKeySequence(Qt::Key_Space));
  resetButton_ = new QToolButton(bar);
  resetButton_->setAutoRaise(true);
  resetButton_->setToolTip("Reset scroll");
  setSymbol(resetButton_, "arrow.counterclockwise", QColor(230, 230, 235), 16);
  auto caption = [bar](const QString& text) {
    auto* label = new QLabel(text, bar);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
  };
  speedSlider_ = new QSlider(Qt::Horizontal, bar);
  speedSlider_->setRange(5, 100);
  speedSlider_->setFixedWidth(80);
  sizeSlider_ = new QSlider(Qt::Horizontal, bar);
  sizeSlider_->setRange(16, 72);
  sizeSlider_->setFixedWidth(60);
  mirrorBox_ = new QCheckBox("Mirror", bar);
  row->addWidget(playButton_);
  row->addWidget(resetButton_);
  row->addStretch(1);
  row->addWidget(caption("Speed"));
  row->addWidget(speedSlider_);
  row->addWidget(caption("Size"));
  row->addWidget(sizeSlider_);
  row->addWidget(mirrorBox_);
  column->addWidget(bar);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);

  auto* area = new QWidget(this);
  area->setAutoFillBackground(true);
  QPalette black = area->palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::Base, Qt::black);
  black.setColor(QPalette::Text, Qt::white);
  area->setPalette(black);
  content_ = new QStackedLayout(area);
  editor_ = new QPlainTextEdit(area);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setPalette(black);
  editor_->document()->setDocumentMargin(8);
  editor_->setPlainText(initialText.isEmpty() ? welcomeText() : initialText);
  scrolling_ = new TeleprompterScrollingView(area);
  content_->addWidget(editor_);
  content_->addWidget(scrolling_);
  column->addWidget(area, 1);

  connect(playButton_, &QToolButton::clicked, this, [this] {
    if (scroll_->isPlaying())
      scroll_->pause();
    else
      scroll_->play();
  });
  connect(resetButton_, &QToolButton::clicked, this, [this] { scroll_->setOffset(0); });
  connect(speedSlider_, &QSlider::valueChanged, this, [this](int v) { scroll_->setSpeed(v); });
  connect(sizeSlider_, &QSlider::valueChanged, this, [this](int v) { setFontSize(v); });
  connect(mirrorBox_, &QCheckBox::toggled, this, [this](bool on) { setMirrorHorizontal(on); });
  connect(scroll_, &TeleprompterScrollModel::offsetChanged, this, [this] { refresh(); });
  connect(scroll_, &TeleprompterScrollModel::isPlayingChanged, this, [this] { refresh(); });
  speedSlider_->setValue(int(scroll_->speed()));
  sizeSlider_->setValue(int(fontSize_));
  refresh();
}

QString TeleprompterView::text() const {
  return editor_->toPlainText();
}

void TeleprompterView::setText(const QString& text) {
  editor_->setPlainText(text);
  refresh();
}

void TeleprompterView::setFontSize(double size) {
  fontSize_ = size;
  if (sizeSlider_->value() != int(size)) sizeSlider_->setValue(int(size));
  refresh();
}

void TeleprompterView::setMirrorHorizontal(bool on) {
  mirror_ = on;
  if (mirrorBox_->isChecked() != on) mirrorBox_->setChecked(on);
  refresh();
}

void TeleprompterView::refresh() {
  const bool playing = scroll_->isPlaying();
  setSymbol(playButton_, playing ? "pause.fill" : "play.fill", QColor(230, 230, 235), 16);
  QFont editorFont("DejaVu Sans");
  editorFont.setPointSizeF(teleprompterEditorFontSize(fontSize_));
  if (editor_->font() != editorFont) editor_->setFont(editorFont);
  // The editor always reads normally; only the playing display is mirrored.
  scrolling_->setState(text(), scroll_->offset(), fontSize_, playing && mirror_);
  content_->setCurrentWidget(playing ? static_cast<QWidget*>(scrolling_) : static_cast<QWidget*>(editor_));
}

// ---------------------------------------------------------------------------------------------

TeleprompterWindowController::TeleprompterWindowController(WindowManager& registry, bool recorded)
    : registry_(registry), recorded_(recorded) {}

TeleprompterWindowController::~TeleprompterWindowController() = default;

void TeleprompterWindowController::showTeleprompter() {
  if (!panel_) {
    panel_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel_->setObjectName("teleprompterPanel");
    panel_->setWindowTitle("Teleprompter");
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new TeleprompterView(TeleprompterView::welcomeText(recorded_), {}, panel_.get());
    layout->addWidget(view_);
    panel_->resize(400, 500);
    new RegistryEntry(panel_.get(), registry_);
    keepOnAllWorkspaces(panel_.get());
  }
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

}  // namespace korvane::ui::recording
