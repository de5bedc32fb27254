#pragma once

// The view under the preview's overlays that shows the composed frame at the
// playhead. It publishes where the screen recording lies in it
// (EditorState::previewVideoFrame) and takes the presses that no overlay
// claimed. The live compositor implements it (ui/preview).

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

  // Whether the frame drawn here already holds the annotations' contents
  // (pictures, blur borders), the keystroke badge and the caption, as the
  // export draws them. The overlays above then draw only their outlines,
  // guides and handles; otherwise they draw those contents themselves.
  virtual bool drawsAnnotations() const { return false; }
};

}  // namespace korvane::ui
