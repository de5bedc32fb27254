#pragma once

// The preview area: the composed frame at the playhead with the overlays of
// the items visible there (code-typing regions, annotations, the keystroke
// capsule and the caption), or "No video loaded" while there is no video.
// Overlay positions are fractions of their container: the canvas (the output
// frame letterboxed into the area) or the video (where the frame view drew
// the screen recording, the canvas until it has).

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/geometry.h"
#include "ui/editorwindow/preview_overlays.h"
#include "ui/editorwindow/view_parts.h"

class QLabel;

namespace korvane::ui {

class FrameView;

// The layer that holds the overlays, over the frame view. Presses that no
// overlay takes go to the frame view.
class OverlayLayer : public QWidget {
  Q_OBJECT

 public:
  OverlayLayer(EditorState& state, FrameView* frameView, QWidget* parent);

  // The canvas and video rectangles in this layer's points.
  RectD canvasRect() const;
  RectD videoRect() const;

  // The overlays as they stand now (rebuilt when the state changed). Keys:
  // "annotation:<id>", "codeTyping:<id>", "caption", "keystrokes".
  PreviewOverlay* overlay(const std::string& key);
  std::vector<std::string> overlayKeys();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void invalidate();
  void rebuild();
  void ensureBuilt();
  template <class Change>
  void writeAnnotation(const Uuid& id, const char* name, Change change);
  template <class Change>
  void writeCodeTyping(const Uuid& id, const char* name, Change change);

  EditorState& state_;
  FrameView* frameView_;
  bool dirty_ = true;
  // Overlays by key, and their order from bottom to top.
  std::map<std::string, std::unique_ptr<PreviewOverlay>> overlays_;
  std::vector<std::string> order_;
  // The press under way.
  struct Gesture {
    std::string key;
    OverlayPart part = kNoPart;
    QPointF start;
    bool dragging = false;
  };
  std::optional<Gesture> gesture_;
  std::string dragKey_;
};

class VideoPreviewView : public QWidget {
  Q_OBJECT

 public:
  VideoPreviewView(EditorState& state, const FrameViewFactory& frameView, QWidget* parent = nullptr);

  FrameView* frameView() const { return frameView_; }
  OverlayLayer* overlayLayer() const { return overlays_; }
  // True while "No video loaded" is shown.
  bool showsNoVideo() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshVideo();

  EditorState& state_;
  FrameView* frameView_ = nullptr;
  OverlayLayer* overlays_ = nullptr;
  QWidget* noVideo_ = nullptr;
};

}  // namespace korvane::ui
