#pragma once

// The editor's timeline: a toolbar with the zoom controls, the ruler with the
// playhead handle, a column of row headers whose width the user drags, and the
// lanes, which scroll sideways under the ruler and up and down with the
// headers. Time t lies at x = t × pixelsPerSecond from the lanes' left edge.
// Its size hint is the height that shows every row.

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QSlider;

#include "editor/editor_state.h"
#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui {
class EditorViewState;
}

namespace korvane::ui::timeline {

class AnnotationTrackLane;
class AudioTrackLane;
class MusicTrackLane;
class RegionLane;
class TimelineArea;

class TimelineView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kTrackHeight = 28;
  static constexpr double kVideoTrackHeight = 56;
  static constexpr double kRulerHeight = 24;

  TimelineView(EditorState& state, EditorViewState& view, QWidget* parent = nullptr);

  TimelineArea* area() const { return area_; }
  // Sets the zoom so that the whole recording fits the width shown now.
  void fit();

 private:
  void syncSlider();

  EditorState& state_;
  EditorViewState& view_;
  TimelineArea* area_ = nullptr;
  QSlider* slider_ = nullptr;
};

// The ruler: ticks, labels, click markers and the playhead handle; pressing
// or dragging on it seeks.
class TimeRuler : public QWidget {
  Q_OBJECT

 public:
  explicit TimeRuler(EditorState& state, QWidget* parent = nullptr);
  void setPixelsPerSecond(double pixelsPerSecond);
  // Moves the playhead's handle to x, repainting only where it was and where it is.
  void setPlayheadX(int x);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void seekTo(double x);
  const void* markerAt(QPointF pos, double* id, bool* enabled) const;

  QRect handleRect(int x) const;

  EditorState& state_;
  double pixelsPerSecond_ = 80;
  int playheadX_ = 0;
  std::vector<RulerTick> ticks_;
  double ticksDuration_ = -1;
  double ticksPixelsPerSecond_ = -1;
};

// A row header: a coloured dot and a title; audio rows add a mute button.
class TrackHeader : public QWidget {
  Q_OBJECT

 public:
  TrackHeader(QString label, QColor color, QWidget* parent = nullptr);
  // Makes it an audio header whose button shows and flips `muted`.
  void setMute(std::function<bool()> muted, std::function<void()> toggle);
  void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
  QAbstractButton* muteButton() const { return muteButton_; }
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeMuteButton();

  QString label_;
  QColor color_;
  std::function<bool()> muted_;
  std::function<void()> onClick_;
  QAbstractButton* muteButton_ = nullptr;
};

// The scrolling part of the timeline.
class TimelineArea : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The rows, top to bottom.
  enum class RowId { video, mic, system, music, camera, zoom, speed, trim, annotations, code };
  struct Row {
    RowId id;
    QString name;
    TrackHeader* header = nullptr;
    QWidget* lane = nullptr;
    double height = 0;
  };

  TimelineArea(EditorState& state, EditorViewState& view, QWidget* parent = nullptr);

  // High enough to show the ruler and every row without scrolling.
  QSize sizeHint() const override;

  double pixelsPerSecond() const;
  double contentWidth() const;
  double headerWidth() const;
  // The rows shown now, top to bottom.
  std::vector<Row> visibleRows() const;
  TimeRuler* ruler() const { return ruler_; }
  QWidget* resizeHandle() const { return handle_; }
  AudioTrackLane* micLane() const { return micLane_; }
  AudioTrackLane* systemLane() const { return systemLane_; }
  MusicTrackLane* musicLane() const { return musicLane_; }
  RegionLane* cameraLane() const { return cameraLane_; }
  RegionLane* zoomLane() const { return zoomLane_; }
  RegionLane* speedLane() const { return speedLane_; }
  RegionLane* trimLane() const { return trimLane_; }
  AnnotationTrackLane* annotationLane() const { return annotationLane_; }
  RegionLane* codeTypingLane() const { return codeTypingLane_; }
  QWidget* lanesWidget() const { return lanes_; }
  // A vertical wheel movement the lanes did not use: zooms by dy × 0.1.
  void wheelZoom(double dy);
  // Lays the rows out again (their heights, the zoom, the width) and places everything.
  void relayout();
  // How many times the rows were laid out; the playhead's place on the lanes.
  int layoutCount() const { return layouts_; }
  int playheadX() const { return playheadX_; }
  // The timeline as it answered a tick before: every row laid out and every lane and header
  // repainted at each tick. Kept for bench/timeline, which measures both.
  void setRelayoutOnEveryTick(bool on) { relayoutOnEveryTick_ = on; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followPlayhead();
  void clearSelection();
  // The playhead to the clock's time: its line and the ruler's handle move, nothing else.
  void placePlayhead();
  // The clipped parts where the scroll bars and the header's width put them.
  void placeContent();
  // Lanes that show `property` are repainted, and headers of a changed mute.
  void propertyChanged(EditorState::Property property);
  // Lays the rows out again when a lane needs another number of rows.
  void refitRows();
  double rowHeight(const Row& row) const;
  Row* row(RowId id);

  EditorState& state_;
  EditorViewState& view_;
  QWidget* rulerClip_ = nullptr;
  QWidget* headersClip_ = nullptr;
  QWidget* lanesClip_ = nullptr;
  QWidget* corner_ = nullptr;
  TimeRuler* ruler_ = nullptr;
  QWidget* headers_ = nullptr;
  QWidget* lanes_ = nullptr;
  QWidget* handle_ = nullptr;
  QWidget* playheadLine_ = nullptr;
  AudioTrackLane* micLane_ = nullptr;
  AudioTrackLane* systemLane_ = nullptr;
  MusicTrackLane* musicLane_ = nullptr;
  RegionLane* cameraLane_ = nullptr;
  RegionLane* zoomLane_ = nullptr;
  RegionLane* speedLane_ = nullptr;
  RegionLane* trimLane_ = nullptr;
  AnnotationTrackLane* annotationLane_ = nullptr;
  RegionLane* codeTypingLane_ = nullptr;
  std::vector<Row> rows_;
  int contentHeight_ = 0;  // of the rows, dividers included
  int layouts_ = 0;
  int playheadX_ = 0;
  bool relayoutOnEveryTick_ = false;
  bool draggingHeader_ = false;
  double dragStartHeaderWidth_ = 0;
  double dragStartX_ = 0;
};

}  // namespace korvane::ui::timeline
