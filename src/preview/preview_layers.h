#pragma once

// The live preview's retained model of what it shows at one moment: which
// layers exist (the webcam, the cursor, one layer per visible annotation and
// per visible code-typing region), where each lies in the view, and, between
// two moments, which layers came and went. The click effects have no layer
// here: the render step draws them, as in the export.
//
// The geometry comes from the frame composer's own layout
// (render::computeFrameLayout), laid out for the part of the view that the
// frame is drawn into: the project's frame fitted into the view (black bars
// around it) and rounded to whole pixels. The frame itself is drawn by the
// export's render step into that rectangle, so what this model says and what
// the frame shows are the same thing.
//
// Coordinates: view pixels, origin at the view's top-left corner, y
// downwards (so `layout.videoFrame` is the published video frame as it is).

#include <cstdint>
#include <optional>
#include <vector>

#include <QRect>
#include <QSize>

#include "model/annotation.h"
#include "model/geometry.h"
#include "model/uuid.h"
#include "render/frame_composer.h"
#include "render/render_state.h"

namespace korvane::preview {

struct PreviewWebcamLayer {
  bool visible = false;              // shown at this moment (on, after its start offset, not transparent)
  RectD frame;                       // the webcam box, also while hidden when the webcam is on
  std::optional<double> sourceTime;  // the time of the webcam movie shown
  friend bool operator==(const PreviewWebcamLayer&, const PreviewWebcamLayer&) = default;
};

struct PreviewCursorLayer {
  bool visible = false;
  PointD tip;   // the recorded pointer's spot, through the screen's zoom and pan
  RectD frame;  // the cursor picture's square box; the tip lies size/12 inside its top-left corner
  double opacity = 0.0;
  friend bool operator==(const PreviewCursorLayer&, const PreviewCursorLayer&) = default;
};

struct PreviewAnnotationLayer {
  Uuid id;
  EditorAnnotationType type = EditorAnnotationType::text;
  LayerParent parent = LayerParent::canvas;
  int lane = 0;
  RectD frame;  // the annotation's box
  double opacity = 0.0;
  friend bool operator==(const PreviewAnnotationLayer&, const PreviewAnnotationLayer&) = default;
};

struct PreviewCodeTypingLayer {
  Uuid id;
  LayerParent parent = LayerParent::video;
  RectD frame;
  double opacity = 0.0;
  friend bool operator==(const PreviewCodeTypingLayer&, const PreviewCodeTypingLayer&) = default;
};

struct PreviewLayers {
  SizeD viewSize;
  double time = 0.0;
  // Where the frame is drawn in the view: the project's frame rounded to
  // whole pixels (empty while the view is).
  QRect framePixels;
  // The composer's layout of that frame, moved into view coordinates.
  render::FrameLayout layout;
  PreviewWebcamLayer webcam;
  PreviewCursorLayer cursor;
  // Bottom to top, as the render step stacks them: highest lane first, list
  // order within a lane.
  std::vector<PreviewAnnotationLayer> annotations;
  // Bottom to top, in region order.
  std::vector<PreviewCodeTypingLayer> codeTyping;

  // What the preview publishes to the editor state.
  RectD outputFrame() const { return layout.outputFrame; }
  RectD videoFrame() const { return layout.videoFrame; }  // top-left origin
  double screenWidth() const { return layout.screenRect.width; }

  friend bool operator==(const PreviewLayers&, const PreviewLayers&) = default;
};

// Where the project's frame lies in a view of `viewSize`: fitted to the
// aspect ratio (the whole view for Auto) and rounded to whole pixels.
QRect previewFramePixels(const render::RenderState& state, SizeD viewSize);

// The layers shown at `time` in a view of `viewSize` for a screen picture of
// `screenSize` pixels (the decoded frame's size, or the movie's until one is
// decoded). `webcamDuration` is the webcam movie's length (0: no webcam
// picture).
PreviewLayers buildPreviewLayers(const render::RenderState& state, double time, SizeD viewSize,
                                 SizeD screenSize, double webcamDuration = 0.0);

// The retained layer tree: the layers of the last refresh, and what a
// refresh changed. An annotation's layer belongs to its identifier and its
// type, so a type change replaces the layer.
class PreviewLayerTree {
 public:
  struct Change {
    std::vector<Uuid> addedAnnotations;
    std::vector<Uuid> removedAnnotations;
    std::vector<Uuid> addedCodeTyping;
    std::vector<Uuid> removedCodeTyping;
    bool geometryChanged = false;  // the frame's layout moved or resized
    bool empty() const {
      return addedAnnotations.empty() && removedAnnotations.empty() && addedCodeTyping.empty() &&
             removedCodeTyping.empty() && !geometryChanged;
    }
  };

  Change update(PreviewLayers layers);
  const PreviewLayers& layers() const { return layers_; }
  std::uint64_t generation() const { return generation_; }

 private:
  PreviewLayers layers_;
  std::uint64_t generation_ = 0;
};

}  // namespace korvane::preview
