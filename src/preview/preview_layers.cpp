#include "preview/preview_layers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "render/annotation_overlay.h"
#include "render/render_queries.h"

namespace korvane::preview {

namespace {

RectD moved(const RectD& r, double dx, double dy) {
  return {r.x + dx, r.y + dy, r.width, r.height};
}

}  // namespace

QRect previewFramePixels(const render::RenderState& state, SizeD viewSize) {
  if (!(viewSize.width >= 1.0) || !(viewSize.height >= 1.0)) return {};
  render::LayoutOptions options;
  options.letterbox = true;
  const RectD o =
      render::computeFrameLayout(state, 0.0, AnimatableTransform{}, viewSize, viewSize, options).outputFrame;
  const int left = static_cast<int>(std::lround(o.minX()));
  const int top = static_cast<int>(std::lround(o.minY()));
  const int right = static_cast<int>(std::lround(o.maxX()));
  const int bottom = static_cast<int>(std::lround(o.maxY()));
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

PreviewLayers buildPreviewLayers(const render::RenderState& state, double time, SizeD viewSize,
                                 SizeD screenSize, double webcamDuration) {
  PreviewLayers layers;
  layers.viewSize = viewSize;
  layers.time = time;
  layers.framePixels = previewFramePixels(state, viewSize);
  if (layers.framePixels.isEmpty()) return layers;
  const double dx = layers.framePixels.x();
  const double dy = layers.framePixels.y();
  const SizeD output{static_cast<double>(layers.framePixels.width()),
                     static_cast<double>(layers.framePixels.height())};
  if (!(screenSize.width >= 1.0) || !(screenSize.height >= 1.0)) screenSize = output;

  // The frame's own layout, as the render step lays it out at this size; the
  // preview is where the lengths set against it are measured, so one preview
  // point is one pixel here.
  const render::FrameLayout local = render::computeFrameLayout(state, time, output, screenSize);
  render::FrameLayout& layout = layers.layout;
  layout = local;
  layout.targetSize = viewSize;
  layout.outputFrame = moved(local.outputFrame, dx, dy);
  layout.screenClipRect = moved(local.screenClipRect, dx, dy);
  layout.screenRect = moved(local.screenRect, dx, dy);
  layout.videoFrame = moved(local.videoFrame, dx, dy);
  if (local.webcamFrame) layout.webcamFrame = moved(*local.webcamFrame, dx, dy);

  // Webcam.
  if (layout.webcamFrame) {
    layers.webcam.frame = *layout.webcamFrame;
    layers.webcam.sourceTime = render::webcamSourceTime(state, time, webcamDuration);
    layers.webcam.visible = layers.webcam.sourceTime.has_value();
  }

  // Cursor: placed by the composer's own rule.
  if (const std::optional<render::CursorPlacement> placed = render::cursorPlacement(state, layout, time)) {
    layers.cursor.tip = placed->tip;
    layers.cursor.frame = placed->box;
    layers.cursor.opacity = placed->opacity;
    layers.cursor.visible = placed->shown;
  }

  // Annotations, in the render step's order.
  const render::OverlayGeometry geometry{local.videoFrame, local.screenRect};
  for (const AnnotationModel& annotation : render::visibleAnnotations(state, time)) {
    PreviewAnnotationLayer layer;
    layer.id = annotation.id;
    layer.type = annotation.type;
    layer.parent = annotation.parent;
    layer.lane = annotation.lane;
    layer.frame = moved(render::annotationRect(annotation, output, geometry), dx, dy);
    layer.opacity = annotation.opacity(time);
    layers.annotations.push_back(layer);
  }

  // Code-typing windows.
  for (const CodeTypingRegionModel& region : render::visibleCodeTypingRegions(state, time)) {
    const RectD c = region.parent == LayerParent::video ? layout.videoFrame : layout.outputFrame;
    PreviewCodeTypingLayer layer;
    layer.id = region.id;
    layer.parent = region.parent;
    layer.frame = {c.x + region.x * c.width, c.y + region.y * c.height, region.width * c.width,
                   region.height * c.height};
    layer.opacity = region.opacity(time);
    layers.codeTyping.push_back(layer);
  }
  return layers;
}

PreviewLayerTree::Change PreviewLayerTree::update(PreviewLayers next) {
  Change change;
  using Key = std::pair<Uuid, EditorAnnotationType>;
  std::set<Key> before;
  for (const PreviewAnnotationLayer& layer : layers_.annotations) before.insert({layer.id, layer.type});
  std::set<Key> after;
  for (const PreviewAnnotationLayer& layer : next.annotations) after.insert({layer.id, layer.type});
  for (const PreviewAnnotationLayer& layer : layers_.annotations)
    if (!after.contains({layer.id, layer.type})) change.removedAnnotations.push_back(layer.id);
  for (const PreviewAnnotationLayer& layer : next.annotations)
    if (!before.contains({layer.id, layer.type})) change.addedAnnotations.push_back(layer.id);

  std::set<Uuid> codeBefore;
  for (const PreviewCodeTypingLayer& layer : layers_.codeTyping) codeBefore.insert(layer.id);
  std::set<Uuid> codeAfter;
  for (const PreviewCodeTypingLayer& layer : next.codeTyping) codeAfter.insert(layer.id);
  for (const PreviewCodeTypingLayer& layer : layers_.codeTyping)
    if (!codeAfter.contains(layer.id)) change.removedCodeTyping.push_back(layer.id);
  for (const PreviewCodeTypingLayer& layer : next.codeTyping)
    if (!codeBefore.contains(layer.id)) change.addedCodeTyping.push_back(layer.id);

  change.geometryChanged = !(layers_.layout == next.layout) || layers_.framePixels != next.framePixels;
  layers_ = std::move(next);
  ++generation_;
  return change;
}

}  // namespace korvane::preview
