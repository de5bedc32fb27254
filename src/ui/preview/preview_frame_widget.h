#pragma once

// The live preview as a widget: it owns the preview's render thread and its
// binding to the editor state, shows the newest finished frame at its place
// in the view (black around it) and hands presses and drags to the preview
// (webcam drag, selection of the screen or the background). Its size is the
// view's size the frames are drawn at. It is the editor window's frame view:
// the window's overlays lie over it and hand it the presses they leave.

#include <memory>

#include <QImage>

#include "editor/editor_state.h"
#include "preview/preview_renderer.h"
#include "ui/editorwindow/frame_view.h"
#include "ui/preview/preview_controller.h"

namespace korvane::ui {

class PreviewFrameWidget : public FrameView {
  Q_OBJECT

 public:
  explicit PreviewFrameWidget(EditorState& state, QWidget* parent = nullptr);
  ~PreviewFrameWidget() override;

  preview::PreviewController& controller() { return *controller_; }
  preview::PreviewRenderer& renderer() { return *renderer_; }

  // A press that the window's overlays did not take. A press on the webcam
  // starts a drag; the moves and the release then come here.
  void unclaimedPress(QMouseEvent* event) override;
  // The frames are the export's composition: annotations, the keystroke
  // badge and the caption are in them.
  bool drawsAnnotations() const override { return true; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  EditorState& state_;
  std::unique_ptr<preview::PreviewRenderer> renderer_;
  std::unique_ptr<preview::PreviewController> controller_;
};

}  // namespace korvane::ui
