#include "preview/preview_layers.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "render/annotation_overlay.h"
#include "render/render_queries.h"

namespace korvane::preview {

namespace {

// Click effects last this long (as in the composer).
constexpr double kClickFadeDuration = 0.4;

RectD moved(const RectD& r, double dx, double dy) {
  return {r.x + dx, r.y + dy, r.width, r.height};
}

// The recorded pointer sample in force at a time: the last one at or before
// the telemetry time, the first one before any.
const MouseMoveEvent* pointerSample(const render::RenderState& state, double time) {
  const RecordedInput& input = *state.recordedInput;
  const std::vector<MouseMoveEvent>& moves = input.mouseMoves;
  if (moves.empty() || !(input.telemetryDuration > 0.0) || !(state.duration > 0.0)) return nullptr;
  const double ms = input.telemetryStart + time / state.duration * input.telemetryDuration;
  const auto after = std::upper_bound(moves.begin(), moves.end(), ms,
                                      [](double t, const MouseMoveEvent& m) { return t < m.processTimeMs; });
  return after == moves.begin() ? &moves.front() : &*(after - 1);
}

int roundedSide(double pixels) {
  return std::max(1, static_cast<int>(std::lround(pixels)));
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

  // Cursor: drawn where the composer draws it.
  const CursorSettings& cursor = state.cursor;
  const RecordedInput& recorded = *state.recordedInput;
  if (cursor.showCursor && recorded.recordingWidth != 0.0 && recorded.recordingHeight != 0.0) {
    if (const MouseMoveEvent* sample = pointerSample(state, time)) {
      const double size = cursor.cursorSize * 24.0 * layout.previewScale;
      const PointD tip =
          layout.pointInVideo((sample->x - recorded.captureOriginX) / recorded.recordingWidth,
                              (sample->y - recorded.captureOriginY) / recorded.recordingHeight);
      const PointD probe{tip.x - size / 12.0, tip.y + size / 2.0 - size / 12.0};
      layers.cursor.tip = tip;
      layers.cursor.frame = {tip.x - size / 12.0, tip.y - size / 12.0, size, size};
      layers.cursor.opacity = render::cursorOpacity(state, time);
      layers.cursor.visible =
          layers.cursor.opacity > 0.001 && size >= 1.0 && layout.screenClipRect.contains(probe);
    }
  }

  // Click effects, whether or not the cursor shows.
  const bool disc = cursor.clickEffect == "highlight";
  const bool ring = cursor.clickEffect == "ripple";
  if (disc || ring) {
    for (const render::ActiveClick& click : render::activeClicks(state, time, kClickFadeDuration)) {
      const PointD centre = layout.pointInVideo(click.nx, click.ny);
      if (!layout.screenClipRect.contains(centre)) continue;
      PreviewClickEffect effect;
      effect.centre = centre;
      const double size = cursor.clickEffectSize * layout.previewScale;
      if (disc) {
        effect.shape = PreviewClickEffect::Shape::disc;
        effect.diameter = size * click.fade;
        effect.alpha = 0.5 * click.fade;
      } else {
        effect.shape = PreviewClickEffect::Shape::ring;
        effect.diameter = 0.5 * size * click.fade + 1.5 * size * (1.0 - click.fade);
        effect.alpha = click.fade;
      }
      layers.clicks.push_back(effect);
    }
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
    layer.imagePixels = QSize(roundedSide(layer.frame.width * 2.0), roundedSide(layer.frame.height * 2.0));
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
