#pragma once

// The root view of the editor window: the preview area with the window's
// notices above it and the transport bar under it, the inspector beside them
// and the timeline below, in split panes whose handles show a grip. While the
// preview is expanded only the notices, the preview and the transport bar are
// there; the inspector and the timeline are made anew when they come back.
//
// The timeline's room: until the user drags the split, the timeline is as high
// as its rows need (its size hint), kept within 45 to 55 % of the height and
// above the preview's minimum, so a larger window gives both some room;
// a dragged split is remembered for the user as the timeline's share of the
// height, kept as the window changes size, and every editor window opens with it.
//
// It also owns the window-wide keyboard shortcuts.

#include <QPointer>
#include <QWidget>

#include <optional>

#include "ui/editorwindow/view_parts.h"

class QKeyEvent;
class QSplitter;

namespace korvane {
class EditorState;
}

namespace korvane::ui {

class EditorViewState;
class PlaybackControlsView;
class VideoPreviewView;

class EditorContentView : public QWidget {
  Q_OBJECT

 public:
  EditorContentView(EditorState& state, EditorViewState& view, ContentViewParts parts,
                    QWidget* parent = nullptr);
  ~EditorContentView() override;

  VideoPreviewView* preview() const { return preview_; }
  PlaybackControlsView* transport() const { return transport_; }
  // Nothing while hidden or while the preview is expanded.
  QWidget* inspector() const { return inspector_; }
  QWidget* timeline() const { return timeline_; }

  // One key press as the window's shortcuts see it: true when it was
  // consumed. Auto-repeats of the letters and Space are consumed and do
  // nothing; the letters, Space, the arrows and Delete are left to a text
  // control that has the focus.
  bool handleKey(const QKeyEvent& event);

  // The user's split, the timeline's share of the height (0…1, exclusive).
  static constexpr const char* kTimelineShareKey = "EditorTimelineShare";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateLayout();
  // Gives the timeline its room: the share chosen, else the height its rows need.
  void applyTimelineSplit();
  void timelineSplitDragged();
  bool deleteSelectedItem();
  static bool textControlHasFocus();

  EditorState& state_;
  EditorViewState& view_;
  ContentViewParts parts_;
  QSplitter* vertical_ = nullptr;
  QSplitter* horizontal_ = nullptr;
  VideoPreviewView* preview_ = nullptr;
  PlaybackControlsView* transport_ = nullptr;
  QPointer<QWidget> inspector_;
  QPointer<QWidget> timeline_;
  std::optional<double> timelineShare_;  // the user's split; none: the rows' height
  int timelineHint_ = 0;                 // the timeline's size hint when its room was last given
};

}  // namespace korvane::ui
