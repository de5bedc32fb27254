#pragma once

// The sheet in which the user corrects the texts of the transcript's segments: a header with
// "Edit Transcript" and the count of captions (segments with text, as the texts stand in the
// sheet); a row per segment with its start and end, a
// button that plays the segment in the editor, and an editor of its text; "Cancel" (Escape)
// and "Apply" (Return). Only texts change: times, word positions and words stay; a segment whose
// text is cleared stays, as no caption, and gets one again when it is given a text.
//
// The sheet edits a copy of the segments, taken once when it is first shown (a transcription
// that ends while it is open does not reach it). Apply writes the transcript with the new
// texts and closes; when the file cannot be written an alert says why and the sheet stays open
// with the edits. Cancel drops the copy.
//
// Playing a segment seeks to its start, starts playback if it was paused and pauses it at the
// first playhead update at or after its end less 5 ms; a pause by the user, or closing the
// sheet, gives up that stop.

#include <QDialog>

#include <optional>
#include <vector>

#include "model/transcript.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace korvane {
class EditorState;
}

namespace korvane::ui {

class SegmentPlayer;

// A row's time label: minutes (never wrapped into hours), seconds and hundredths, from whole
// milliseconds: 65 432 ms is "01:05.43", 3 725 000 ms is "62:05.00". Negative and
// not-a-number times are 0.
QString transcriptTimestamp(double ms);

class TranscriptEditorSheet : public QDialog {
  Q_OBJECT

 public:
  // Plays segments on the editor's own transport.
  TranscriptEditorSheet(EditorState& state, QWidget* parent = nullptr);
  // Plays segments on `player`, which must outlive the sheet.
  TranscriptEditorSheet(EditorState& state, SegmentPlayer& player, QWidget* parent = nullptr);

  const std::vector<TranscriptSegment>& draftSegments() const { return draft_; }
  std::optional<double> stopAtMs() const { return stopAtMs_; }
  // The row's controls, for the segment at `index`.
  QPlainTextEdit* textEditor(int index) const;
  QPushButton* playButton(int index) const;
  QLabel* timeLabel(int index, bool end) const;
  QPushButton* applyButton() const { return apply_; }
  QPushButton* cancelButton() const { return cancel_; }
  QString countText() const;
  bool showsPlaceholder() const;

  void playSegment(int index);
  void applyEdits();
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void load();
  // Makes the next `count` rows, and the rest later.
  void addRows(int count);
  void addRow(int index);
  QWidget* row(int index) const;
  void refreshApply();
  void timeChanged(double seconds);

  EditorState& state_;
  SegmentPlayer* player_;
  std::vector<TranscriptSegment> draft_;
  bool didLoad_ = false;
  std::optional<double> stopAtMs_;

  QLabel* count_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::vector<QWidget*> rowWidgets_;
  bool moreRowsPending_ = false;
  QPushButton* apply_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace korvane::ui
