#include "ui/transcript/transcript_editor_sheet.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editor/editor_state.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"
#include "ui/transcript/segment_player.h"

namespace korvane::ui {

namespace {

// Playback pauses this much before a segment's end at the latest: the playhead moves in steps.
constexpr double kStopEarlyMs = 5.0;
constexpr int kEditorMinHeight = 38;
constexpr int kEditorMaxHeight = 120;
// Rows made at a time: a long transcript's rows are made over several turns of the event loop,
// so that the sheet opens at once.
constexpr int kRowsPerTurn = 40;

QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPointSizeF(points);
  font.setWeight(weight);
  return font;
}

QString colorStyle(const QColor& color) {
  return QString("color: %1;").arg(color.name(QColor::HexArgb));
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QString("color: %1;").arg(palette::tertiaryText().name(QColor::HexArgb)));
  return line;
}

// A text editor as tall as its text, from 38 to 120 points; beyond that it scrolls.
class SegmentTextEdit : public QPlainTextEdit {
 public:
  explicit SegmentTextEdit(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &SegmentTextEdit::fit);
    fit();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    // The plain-text layout measures its height in lines (wrapped lines included); the frame
    // and padding are what the viewport leaves of the editor's height.
    const double lines = std::max(1.0, document()->documentLayout()->documentSize().height());
    const int chrome = viewport()->height() > 0 ? height() - viewport()->height() : 2 * frameWidth() + 12;
    const int height = static_cast<int>(std::ceil(lines * fontMetrics().lineSpacing())) +
                       static_cast<int>(2 * document()->documentMargin()) + chrome;
    const int fitted = std::clamp(height, kEditorMinHeight, kEditorMaxHeight);
    setVerticalScrollBarPolicy(height > kEditorMaxHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (fitted != this->height() || minimumHeight() != fitted) setFixedHeight(fitted);
  }
};

}  // namespace

QString transcriptTimestamp(double ms) {
  // Whole milliseconds first: hundredths taken from a fraction of a second in floating point
  // come out one short (1150 ms would read 00:01.14).
  const double t = std::isnan(ms) || ms < 0 ? 0.0 : std::min(ms, 9.0e15);
  const auto whole = static_cast<std::int64_t>(std::floor(t));
  const std::int64_t seconds = whole / 1000;
  return QString::asprintf("%02lld:%02lld.%02lld", static_cast<long long>(seconds / 60),
                           static_cast<long long>(seconds % 60), static_cast<long long>(whole % 1000 / 10));
}

TranscriptEditorSheet::TranscriptEditorSheet(EditorState& state, QWidget* parent)
    : TranscriptEditorSheet(state, *new EditorSegmentPlayer(state), parent) {
  player_->setParent(this);
}

TranscriptEditorSheet::TranscriptEditorSheet(EditorState& state, SegmentPlayer& player, QWidget* parent)
    : QDialog(parent), state_(state), player_(&player) {
  setObjectName("transcriptEditorSheet");
  setWindowTitle("Edit Transcript");
  setMinimumSize(540, 420);
  resize(640, 560);
  build();
  connect(player_, &SegmentPlayer::timeChanged, this, &TranscriptEditorSheet::timeChanged);
  connect(player_, &SegmentPlayer::playingChanged, this, [this](bool playing) {
    if (!playing) stopAtMs_.reset();
  });
  connect(&state_.transcriptEngine(), &TranscriptEngine::transcriptChanged, this,
          &TranscriptEditorSheet::refreshApply);
}

void TranscriptEditorSheet::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 12, 12, 12);
  auto* title = new QLabel("Edit Transcript", header);
  title->setObjectName("title");
  title->setFont(sized(font(), 13, QFont::DemiBold));
  headerRow->addWidget(title);
  headerRow->addStretch(1);
  count_ = new QLabel(header);
  count_->setObjectName("segmentCount");
  count_->setFont(sized(font(), 10));
  count_->setStyleSheet(colorStyle(palette::secondaryText()));
  headerRow->addWidget(count_);
  column->addWidget(header);
  column->addWidget(divider(this));

  body_ = new QStackedWidget(this);
  auto* placeholder = new QWidget(body_);
  placeholder->setObjectName("placeholder");
  auto* placeholderColumn = new QVBoxLayout(placeholder);
  placeholderColumn->setSpacing(8);
  placeholderColumn->addStretch(1);
  auto* symbol = new QLabel(placeholder);
  symbol->setPixmap(symbolPixmap("captions.bubble", 32, palette::secondaryText(), devicePixelRatioF()));
  symbol->setProperty("symbolName", "captions.bubble");
  symbol->setAlignment(Qt::AlignCenter);
  placeholderColumn->addWidget(symbol);
  auto* empty = new QLabel("No transcript yet", placeholder);
  empty->setAlignment(Qt::AlignCenter);
  empty->setStyleSheet(colorStyle(palette::secondaryText()));
  placeholderColumn->addWidget(empty);
  placeholderColumn->addStretch(1);
  body_->addWidget(placeholder);

  auto* scroll = new QScrollArea(body_);
  scroll->setObjectName("segments");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(12, 12, 12, 12);
  rows_->setSpacing(6);
  rows_->addStretch(1);
  scroll->setWidget(list);
  body_->addWidget(scroll);
  column->addWidget(body_, 1);
  column->addWidget(divider(this));

  auto* footer = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(12, 12, 12, 12);
  cancel_ = new QPushButton("Cancel", footer);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  footerRow->addWidget(cancel_);
  footerRow->addStretch(1);
  apply_ = new QPushButton("Apply", footer);
  apply_->setDefault(true);
  connect(apply_, &QPushButton::clicked, this, &TranscriptEditorSheet::applyEdits);
  footerRow->addWidget(apply_);
  column->addWidget(footer);

  count_->setText(countText());
  refreshApply();
}

void TranscriptEditorSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!didLoad_) load();
}

void TranscriptEditorSheet::done(int result) {
  // The stop at a segment's end belongs to the sheet: once closed, playback runs on.
  stopAtMs_.reset();
  QDialog::done(result);
}

void TranscriptEditorSheet::load() {
  didLoad_ = true;
  const std::optional<TranscriptData>& transcript = state_.transcriptEngine().transcript();
  draft_ = transcript ? transcript->segments : std::vector<TranscriptSegment>();
  addRows(kRowsPerTurn);
  count_->setText(countText());
  body_->setCurrentIndex(draft_.empty() ? 0 : 1);
}

void TranscriptEditorSheet::addRows(int count) {
  const int total = static_cast<int>(draft_.size());
  const int end = std::min(total, static_cast<int>(rowWidgets_.size()) + count);
  for (int i = static_cast<int>(rowWidgets_.size()); i < end; ++i) addRow(i);
  if (end < total && !moreRowsPending_) {
    moreRowsPending_ = true;
    QTimer::singleShot(0, this, [this] {
      moreRowsPending_ = false;
      addRows(kRowsPerTurn);
    });
  }
}

QWidget* TranscriptEditorSheet::row(int index) const {
  if (index >= static_cast<int>(rowWidgets_.size()))
    const_cast<TranscriptEditorSheet*>(this)->addRows(index + 1 - static_cast<int>(rowWidgets_.size()));
  return rowWidgets_.at(static_cast<std::size_t>(index));
}

void TranscriptEditorSheet::addRow(int index) {
  const TranscriptSegment& segment = draft_[static_cast<std::size_t>(index)];
  auto* row = new QWidget;
  row->setObjectName(QString("segment%1").arg(index));
  auto* rowColumn = new QVBoxLayout(row);
  rowColumn->setContentsMargins(0, 2, 0, 2);
  rowColumn->setSpacing(4);

  auto* times = new QHBoxLayout;
  times->setSpacing(4);
  const QFont mono = palette::monospaced(10);
  auto* start = new QLabel(transcriptTimestamp(segment.startMs), row);
  start->setObjectName("start");
  auto* arrow = new QLabel(QString::fromUtf8("\u2192"), row);
  arrow->setFont(sized(font(), 9));
  arrow->setStyleSheet(colorStyle(palette::tertiaryText()));
  auto* end = new QLabel(transcriptTimestamp(segment.endMs), row);
  end->setObjectName("end");
  for (QLabel* label : {start, end}) {
    label->setFont(mono);
    label->setStyleSheet(colorStyle(palette::secondaryText()));
  }
  times->addWidget(start);
  times->addWidget(arrow);
  times->addWidget(end);
  times->addStretch(1);
  auto* play = new QPushButton(row);
  play->setObjectName("play");
  play->setFlat(true);
  play->setAutoDefault(false);
  play->setFocusPolicy(Qt::TabFocus);
  play->setToolTip("Play this segment");
  play->setAccessibleName("Play this segment");
  play->setIcon(symbolIcon("play.fill", palette::primaryText(), 12));
  play->setProperty("symbolName", "play.fill");
  play->setIconSize(QSize(12, 12));
  play->setFixedSize(24, 20);
  connect(play, &QPushButton::clicked, this, [this, index] { playSegment(index); });
  times->addWidget(play);
  rowColumn->addLayout(times);

  auto* editor = new SegmentTextEdit(QString::fromStdString(segment.text), row);
  editor->setObjectName("text");
  QFont editorFont = font();
  editorFont.setPixelSize(13);
  editor->setFont(editorFont);
  const QColor outline = [] {
    QColor c = palette::secondaryText();
    c.setAlphaF(0.2f);
    return c;
  }();
  editor->setStyleSheet(QString("QPlainTextEdit { background: palette(base); border: 1px solid %1; "
                                "border-radius: 4px; padding: 6px; }")
                            .arg(outline.name(QColor::HexArgb)));
  connect(editor, &QPlainTextEdit::textChanged, this, [this, index, editor] {
    draft_[static_cast<std::size_t>(index)].text = editor->toPlainText().toStdString();
    count_->setText(countText());
  });
  rowColumn->addWidget(editor);

  rows_->insertWidget(rows_->count() - 1, row);
  rowWidgets_.push_back(row);
}

QPlainTextEdit* TranscriptEditorSheet::textEditor(int index) const {
  return row(index)->findChild<QPlainTextEdit*>("text");
}

QPushButton* TranscriptEditorSheet::playButton(int index) const {
  return row(index)->findChild<QPushButton*>("play");
}

QLabel* TranscriptEditorSheet::timeLabel(int index, bool end) const {
  return row(index)->findChild<QLabel*>(end ? "end" : "start");
}

QString TranscriptEditorSheet::countText() const {
  // Counted as everywhere else: a segment left without text is no caption.
  const auto captions = static_cast<std::size_t>(
      std::count_if(draft_.begin(), draft_.end(), [](const TranscriptSegment& s) { return s.isCaption(); }));
  return captions == 1 ? QString("1 segment") : QString("%1 segments").arg(captions);
}

bool TranscriptEditorSheet::showsPlaceholder() const {
  return body_->currentIndex() == 0;
}

void TranscriptEditorSheet::refreshApply() {
  apply_->setEnabled(state_.transcriptEngine().transcript().has_value());
}

void TranscriptEditorSheet::playSegment(int index) {
  if (index < 0 || index >= static_cast<int>(draft_.size())) return;
  const TranscriptSegment& segment = draft_[static_cast<std::size_t>(index)];
  player_->seek(segment.startMs / 1000.0);
  stopAtMs_ = segment.endMs;
  if (!player_->isPlaying()) player_->togglePlayPause();
}

void TranscriptEditorSheet::timeChanged(double seconds) {
  if (!stopAtMs_ || seconds * 1000.0 < *stopAtMs_ - kStopEarlyMs) return;
  stopAtMs_.reset();
  if (player_->isPlaying()) player_->togglePlayPause();
}

void TranscriptEditorSheet::applyEdits() {
  if (!state_.transcriptEngine().transcript()) return;
  if (std::optional<std::string> error = state_.applyTranscriptSegments(draft_)) {
    auto* alert = new QMessageBox(QMessageBox::Warning, "The transcript could not be saved.",
                                  "The transcript could not be saved.", QMessageBox::Ok, this);
    alert->setObjectName("saveFailedAlert");
    alert->setInformativeText(QString::fromStdString(*error) +
                              "\n\nYour edits are still here; try again or cancel.");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    return;
  }
  accept();
}

}  // namespace korvane::ui
