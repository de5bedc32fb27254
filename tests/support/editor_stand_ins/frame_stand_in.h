#pragma once

// A plain stand-in for the live compositor: the canvas's background, the
// screen recording's picture at the playhead fitted inside the padding, and
// the click selection of the screen recording and the background.

#include <QImage>

#include <memory>
#include <optional>

#include "model/geometry.h"
#include "ui/editorwindow/frame_view.h"

namespace korvane {
class EditorState;
namespace media {
class FrameGrabber;
}
}  // namespace korvane

namespace korvane::ui {

class FrameStandIn : public FrameView {
  Q_OBJECT

 public:
  explicit FrameStandIn(EditorState& state, QWidget* parent = nullptr);
  ~FrameStandIn() override;

  void unclaimedPress(QMouseEvent* event) override;

  // Where the screen recording is drawn, in this view's points.
  RectD videoRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void requestFrame();
  void decodeFrame();
  void publishVideoFrame();

  EditorState& state_;
  std::unique_ptr<media::FrameGrabber> grabber_;
  bool grabberFailed_ = false;
  bool decodePending_ = false;
  QImage picture_;
  std::optional<double> pictureTime_;
};

}  // namespace korvane::ui
