#pragma once

// Binds the live preview to an open project: on every change of the editor
// state (a setting, a region, the playhead) and every resize of the view it
// refreshes the layer tree from a fresh render snapshot, publishes where the
// frame, the screen and the video lie (previewOutputFrame, previewVideoFrame
// with a top-left origin, previewScreenWidth) and asks the render thread for
// the frame at the playhead. It also learns the webcam movie's picture size
// and handles the presses on the preview that belong to it: a press on the
// webcam starts moving it, one on the screen selects the screen recording,
// one beside it the background.
//
// A webcam drag writes the webcam's place, as fractions of the free space in
// the project's frame (0 at the left and lower edges, 1 at the right and
// upper ones), to the selected camera position region when one is selected
// and to the webcam's own place otherwise; the whole drag is one undo step.
//
// Main thread only. Coordinates are view pixels, y downwards.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <QObject>

#include "editor/editor_state.h"
#include "model/geometry.h"
#include "preview/preview_layers.h"
#include "preview/preview_renderer.h"

namespace korvane::preview {

class PreviewController : public QObject {
  Q_OBJECT

 public:
  // The screen's size until the movie has told its own.
  static constexpr SizeD kDefaultVideoSize{1920.0, 1080.0};

  PreviewController(EditorState& state, PreviewRenderer& renderer, QObject* parent = nullptr);

  void setViewSize(SizeD size);
  SizeD viewSize() const { return viewSize_; }
  // Device pixels to the view's point: frames are drawn at the screen's own
  // pixels.
  void setPixelRatio(double ratio);
  double pixelRatio() const { return pixelRatio_; }

  // Refreshes at once (a refresh also runs on its own, once per turn of the
  // event loop, after any change); gives the render request's number.
  std::uint64_t refresh();

  // The layers of the last refresh and what it changed.
  const PreviewLayers& layers() const { return tree_.layers(); }
  const PreviewLayerTree::Change& lastChange() const { return lastChange_; }
  SizeD videoNaturalSize() const { return videoSize_; }

  // Presses, drags and releases on the preview, in view pixels.
  void pointerPressed(PointD point);
  void pointerMoved(PointD point);
  void pointerReleased();
  bool isDraggingWebcam() const { return dragging_; }

 private:
  void scheduleRefresh();
  void followMedia();

  EditorState& state_;
  PreviewRenderer& renderer_;
  SizeD viewSize_;
  double pixelRatio_ = 1.0;
  SizeD videoSize_ = kDefaultVideoSize;
  double webcamDuration_ = 0.0;
  std::optional<std::optional<std::filesystem::path>> loadedVideo_;
  std::optional<std::optional<std::filesystem::path>> loadedWebcam_;
  PreviewLayerTree tree_;
  PreviewLayerTree::Change lastChange_;
  bool refreshPending_ = false;
  bool refreshing_ = false;
  bool dragging_ = false;
  PointD dragOffset_;
};

}  // namespace korvane::preview
