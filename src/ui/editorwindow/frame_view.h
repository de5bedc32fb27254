#pragma once

// The view under the preview's overlays that shows the composed frame at the
// playhead. It publishes where the screen recording lies in it
// (EditorState::previewVideoFrame) and takes the presses that no overlay
// claimed. The live compositor implements it; FrameStandIn draws a plain
// stand-in until then.

#include <QWidget>

class QMouseEvent;

namespace korvane::ui {

class FrameView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // A press on the preview that no overlay claimed: selects the screen
  // recording or the background (or starts moving the webcam).
  virtual void unclaimedPress(QMouseEvent* event) = 0;
};

}  // namespace korvane::ui
