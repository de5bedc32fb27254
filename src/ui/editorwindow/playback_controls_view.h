#pragma once

// The transport bar under the preview: go to start, previous frame,
// play/pause, next frame, go to end; the playhead and the length; the button
// that expands or collapses the preview; and the buttons that open the
// narration and export sheets; at its end, the buttons given to it (the inspector's toggle).

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "ui/editorwindow/view_parts.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace korvane::ui {

class PlaybackControlsView : public QWidget {
  Q_OBJECT

 public:
  PlaybackControlsView(EditorState& state, EditorViewState& view, SheetFactory exportSheet,
                       SheetFactory narrationSheet, QWidget* parent = nullptr);

  // Adds a button for `action` at the bar's end (after Export).
  QToolButton* addTrailingAction(QAction* action);

  // The Export button: opens the export sheet (nothing while it is open, or without one).
  void openExportSheet();
  bool offersExport() const { return static_cast<bool>(exportSheet_); }

  // While a sheet is shown.
  bool showingExportDialog() const { return exportDialog_ != nullptr; }
  bool showingNarrationDialog() const { return narrationDialog_ != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshPlaying();
  void refreshTime();
  void refreshDuration();
  void refreshExpanded();
  void openSheet(const SheetFactory& factory, QPointer<QDialog>& slot);

  EditorState& state_;
  EditorViewState& view_;
  SheetFactory exportSheet_;
  SheetFactory narrationSheet_;
  QToolButton* playPause_ = nullptr;
  QLabel* currentTime_ = nullptr;
  QLabel* duration_ = nullptr;
  QPushButton* expand_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QPointer<QDialog> exportDialog_;
  QPointer<QDialog> narrationDialog_;
};

}  // namespace korvane::ui
