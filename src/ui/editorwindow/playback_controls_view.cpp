#include "ui/editorwindow/playback_controls_view.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include "editor/editor_state.h"
#include "ui/editorwindow/editor_view_state.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"

namespace korvane::ui {

namespace {

QToolButton* controlButton(const QString& name, const QString& symbol, QWidget* parent, int frame = 20) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setFixedSize(frame + 4, frame + 4);
  button->setFocusPolicy(Qt::NoFocus);
  setButtonSymbol(button, symbol, palette::primaryText(), frame - 4);
  return button;
}

QPushButton* barButton(const QString& name, const QString& text, const QString& symbol, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFocusPolicy(Qt::NoFocus);
  QFont font = button->font();
  font.setPointSizeF(std::max(8.0, font.pointSizeF() - 1));
  button->setFont(font);
  setButtonSymbol(button, symbol, palette::primaryText(), 14);
  return button;
}

}  // namespace

PlaybackControlsView::PlaybackControlsView(EditorState& state, EditorViewState& view,
                                           SheetFactory exportSheet, SheetFactory narrationSheet,
                                           QWidget* parent)
    : QWidget(parent),
      state_(state),
      view_(view),
      exportSheet_(std::move(exportSheet)),
      narrationSheet_(std::move(narrationSheet)) {
  setObjectName("transportBar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(16);

  auto* group = new QHBoxLayout();
  group->setSpacing(8);
  constexpr double kFrame = 1.0 / 60.0;
  auto* start = controlButton("goToStart", "backward.end.fill", this);
  connect(start, &QToolButton::clicked, this, [this] { state_.seek(0); });
  auto* previous = controlButton("previousFrame", "backward.frame.fill", this);
  connect(previous, &QToolButton::clicked, this,
          [this] { state_.seek(std::max(0.0, state_.clock().currentTime() - kFrame)); });
  playPause_ = controlButton("playPause", "play.fill", this, 28);
  connect(playPause_, &QToolButton::clicked, this, [this] { state_.togglePlayPause(); });
  auto* next = controlButton("nextFrame", "forward.frame.fill", this);
  connect(next, &QToolButton::clicked, this, [this] {
    state_.seek(std::min(state_.clock().duration(), state_.clock().currentTime() + kFrame));
  });
  auto* end = controlButton("goToEnd", "forward.end.fill", this);
  connect(end, &QToolButton::clicked, this, [this] { state_.seek(state_.clock().duration()); });
  for (QWidget* w :
       {static_cast<QWidget*>(start), static_cast<QWidget*>(previous), static_cast<QWidget*>(playPause_),
        static_cast<QWidget*>(next), static_cast<QWidget*>(end)})
    group->addWidget(w);
  row->addLayout(group);
  row->addStretch(1);

  auto* times = new QHBoxLayout();
  times->setSpacing(4);
  const QFont mono = palette::monospaced(std::max(8.0, font().pointSizeF() - 1));
  auto timeLabel = [&](const QString& name, const QColor& color) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setFont(mono);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    times->addWidget(label);
    return label;
  };
  currentTime_ = timeLabel("currentTimeLabel", palette::primaryText());
  timeLabel("timeSeparator", palette::tertiaryText())->setText("/");
  duration_ = timeLabel("durationLabel", palette::secondaryText());
  row->addLayout(times);
  row->addStretch(1);

  expand_ = barButton("expandButton", QString(), "arrow.up.left.and.arrow.down.right", this);
  connect(expand_, &QPushButton::clicked, this,
          [this] { view_.setPreviewExpanded(!view_.previewExpanded()); });
  row->addWidget(expand_);
  auto* narrate = barButton("narrateButton", "Narrate", "waveform.and.mic", this);
  // A button that cannot be used says why.
  narrate->setToolTip(narrationSheet_ ? "Generate narration audio with Chatterbox TTS"
                                      : "Narration is not available yet in this version of Korvane.");
  narrate->setEnabled(static_cast<bool>(narrationSheet_));
  connect(narrate, &QPushButton::clicked, this, [this] { openSheet(narrationSheet_, narrationDialog_); });
  row->addWidget(narrate);
  auto* exportButton = barButton("exportButton", "Export", "square.and.arrow.up", this);
  exportButton->setEnabled(static_cast<bool>(exportSheet_));
  if (!exportSheet_) exportButton->setToolTip("Exporting is not available in this window.");
  connect(exportButton, &QPushButton::clicked, this, [this] { openExportSheet(); });
  row->addWidget(exportButton);

  row_ = row;
  const PlaybackClock& clock = state_.clock();
  connect(&clock, &PlaybackClock::timeChanged, this, &PlaybackControlsView::refreshTime);
  connect(&clock, &PlaybackClock::playingChanged, this, &PlaybackControlsView::refreshPlaying);
  connect(&clock, &PlaybackClock::durationChanged, this, &PlaybackControlsView::refreshDuration);
  connect(&view_, &EditorViewState::previewExpandedChanged, this, &PlaybackControlsView::refreshExpanded);
  refreshPlaying();
  refreshTime();
  refreshDuration();
  refreshExpanded();
}

QToolButton* PlaybackControlsView::addTrailingAction(QAction* action) {
  auto* button = new QToolButton(this);
  button->setObjectName(action->objectName() + "Button");
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setIconSize(QSize(18, 18));
  button->setDefaultAction(action);
  row_->addWidget(button);
  return button;
}

void PlaybackControlsView::openExportSheet() {
  openSheet(exportSheet_, exportDialog_);
}

void PlaybackControlsView::refreshPlaying() {
  const QString symbol = state_.clock().isPlaying() ? "pause.fill" : "play.fill";
  if (playPause_->property("symbolName").toString() != symbol)
    setButtonSymbol(playPause_, symbol, palette::primaryText(), 24);
}

void PlaybackControlsView::refreshTime() {
  currentTime_->setText(QString::fromStdString(EditorState::formatTime(state_.clock().currentTime())));
}

void PlaybackControlsView::refreshDuration() {
  const QString length = QString::fromStdString(EditorState::formatTime(state_.clock().duration()));
  duration_->setText(length);
  // The playhead's label keeps the size of the longest time it shows, so that a tick changes its
  // text and asks nothing of the bar's layout.
  QString widest = length;
  for (QChar& c : widest)
    if (c.isDigit()) c = '8';
  const QFontMetrics metrics(currentTime_->font());
  currentTime_->setFixedSize(metrics.horizontalAdvance(widest) + 2, currentTime_->sizeHint().height());
}

void PlaybackControlsView::refreshExpanded() {
  const bool expanded = view_.previewExpanded();
  setButtonSymbol(expand_,
                  expanded ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right",
                  palette::primaryText(), 14);
  expand_->setToolTip(expanded ? "Collapse preview" : "Expand preview");
}

void PlaybackControlsView::openSheet(const SheetFactory& factory, QPointer<QDialog>& slot) {
  if (!factory || slot) return;
  QDialog* dialog = factory(state_, window());
  if (!dialog) return;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  slot = dialog;
  // The flag follows the sheet: closed by its own buttons or by the window
  // system, it is reset with it.
  connect(dialog, &QDialog::finished, this, [&slot] { slot = nullptr; });
  dialog->open();
}

void PlaybackControlsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor bar = palette().color(QPalette::Window).darker(108);
  painter.fillRect(rect(), bar);
  painter.setPen(QColor(128, 128, 128, 60));
  painter.drawLine(rect().topLeft(), rect().topRight());
}

}  // namespace korvane::ui
