#include "render/frame_render_step.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/media/frame_grabber.h"
#include "render/annotation_overlay.h"
#include "render/code_typing_renderer.h"
#include "render/render_queries.h"

namespace korvane::render {

namespace {

// Seconds either side of the time within which a webcam picture may answer.
constexpr double kWebcamTolerance = 0.1;

RectD codeTypingContainer(LayerParent parent, const FrameLayout& layout) {
  if (parent == LayerParent::video) return layout.videoFrame;
  return {0.0, 0.0, layout.targetSize.width, layout.targetSize.height};
}

// The code-typing windows visible at the time, in region order. A
// video-parented window is cut at the screen's edge: the part of its picture
// that lies on the screen is kept at its own scale.
std::vector<PlacedImage> codeTypingImages(const RenderState& state, double time, const FrameLayout& layout,
                                          CodeTypingImageCache& cache) {
  std::vector<PlacedImage> placed;
  for (const CodeTypingRegionModel& region : visibleCodeTypingRegions(state, time)) {
    const RectD c = codeTypingContainer(region.parent, layout);
    const double w = region.width * c.width;
    const double h = region.height * c.height;
    if (!(w > 0.0) || !(h > 0.0)) continue;
    static const std::vector<TypingEvent> kNoEvents;
    static const std::vector<SyntaxToken> kNoTokens;
    const auto schedule = state.codeTypingSchedules->find(region.id);
    const auto tokens = state.codeTypingTokens->find(region.id);
    const auto display = state.codeTypingDisplayCode->find(region.id);
    std::optional<QImage> image = cache.render(
        region, time, {w, h}, schedule != state.codeTypingSchedules->end() ? schedule->second : kNoEvents,
        tokens != state.codeTypingTokens->end() ? tokens->second : kNoTokens,
        display != state.codeTypingDisplayCode->end() ? &display->second : nullptr);
    if (!image || image->isNull()) continue;
    const RectD full{c.x + region.x * c.width, c.y + region.y * c.height, w, h};
    RectD rect = full;
    if (region.parent == LayerParent::video) rect = full.intersection(layout.screenRect.standardized());
    if (!(rect.width > 0.0) || !(rect.height > 0.0)) continue;
    if (rect != full) {
      // The picture's pixels that fall inside the cut rectangle.
      const double sx = image->width() / w;
      const double sy = image->height() / h;
      const QRect source(static_cast<int>(std::floor((rect.x - full.x) * sx)),
                         static_cast<int>(std::floor((rect.y - full.y) * sy)),
                         std::max(1, static_cast<int>(std::ceil(rect.width * sx))),
                         std::max(1, static_cast<int>(std::ceil(rect.height * sy))));
      image = image->copy(source.intersected(image->rect()));
      if (image->isNull()) continue;
    }
    placed.push_back({std::move(*image), rect, region.opacity(time)});
  }
  return placed;
}

}  // namespace

struct FrameRenderStep::Impl {
  FrameComposer composer;
  mutable CodeTypingImageCache codeTyping;
};

FrameRenderStep::FrameRenderStep() : impl_(std::make_unique<Impl>()) {}
FrameRenderStep::~FrameRenderStep() = default;

FrameRenderResult FrameRenderStep::render(const RenderState& state, const media::ImageView& screen,
                                          double time,
                                          const std::optional<AnimatableTransform>& previousTransform,
                                          const FrameRenderSettings& settings,
                                          const FrameRenderSources& sources) const {
  QImage frame;
  if (settings.width > 0 && settings.height > 0 && settings.width <= kMaxFrameSide &&
      settings.height <= kMaxFrameSide)
    frame = QImage(settings.width, settings.height, QImage::Format_ARGB32_Premultiplied);
  if (frame.isNull()) {
    FrameRenderResult failed;
    failed.transform = screenTransformAt(state, time);
    failed.error = "Could not make a frame of " + std::to_string(settings.width) + " x " +
                   std::to_string(settings.height) + " pixels";
    return failed;
  }
  FrameRenderResult result =
      renderInto(state, screen, time, previousTransform, settings, sources, FrameTarget::of(frame));
  if (result.ok()) result.frame = std::move(frame);
  return result;
}

FrameRenderResult FrameRenderStep::renderInto(const RenderState& state, const media::ImageView& screen,
                                              double time,
                                              const std::optional<AnimatableTransform>& previousTransform,
                                              const FrameRenderSettings& settings,
                                              const FrameRenderSources& sources, FrameTarget target) const {
  FrameRenderResult result;
  result.transform = screenTransformAt(state, time);
  if (target.data == nullptr || target.width != settings.width || target.height != settings.height ||
      target.width <= 0 || target.height <= 0 || target.stride < target.width * 4) {
    result.error = "No frame buffer of " + std::to_string(settings.width) + " x " +
                   std::to_string(settings.height) + " pixels to draw into";
    return result;
  }
  // The overlays draw through a picture over the same memory.
  QImage frame(target.data, target.width, target.height, target.stride, QImage::Format_ARGB32_Premultiplied);

  const SizeD output{static_cast<double>(settings.width), static_cast<double>(settings.height)};
  const SizeD sourceSize = screen.width > 0 && screen.height > 0
                               ? SizeD{static_cast<double>(screen.width), static_cast<double>(screen.height)}
                               : output;
  FrameInput input;
  input.time = time;
  input.screen = screen;
  input.previousTransform = previousTransform;
  input.includeWebcam = settings.includeWebcam;
  input.includeCursor = settings.includeCursor;
  input.layout.previewScreenWidth = settings.previewScreenWidth;
  const FrameLayout layout =
      computeFrameLayout(state, time, result.transform, output, sourceSize, input.layout);
  input.codeTypingImages = codeTypingImages(state, time, layout, impl_->codeTyping);

  // The webcam picture, when the webcam shows at this time: the grabber's
  // own, which stays as it is while held.
  std::shared_ptr<const media::VideoFrame> webcamFrame;
  if (settings.includeWebcam && (sources.webcamPicture || sources.webcam != nullptr)) {
    if (const auto at = webcamSourceTime(state, time, sources.webcamDuration)) {
      if (sources.webcamPicture) {
        webcamFrame = sources.webcamPicture;
      } else {
        auto grabbed = sources.webcam->pictureAt(*at, kWebcamTolerance, kWebcamTolerance);
        if (grabbed.ok()) webcamFrame = std::move(grabbed.value());
      }
    }
  }
  if (webcamFrame && !webcamFrame->empty()) input.webcam = media::ImageView::of(*webcamFrame);

  const ComposedFrame composed = impl_->composer.compose(state, input, target);
  result.transform = composed.transform;
  const OverlayGeometry geometry{composed.layout.videoFrame, composed.layout.screenRect};

  applyAnnotationEffects(frame, state.regions.annotations, time, geometry);

  const std::optional<std::string> caption =
      state.captionStyle.showTranscript ? transcriptTextAt(state, time) : std::nullopt;
  renderAnnotations(visibleAnnotations(state, time), time, recentKeystrokeText(state, time), caption,
                    state.captionStyle, frame, geometry);
  return result;
}

}  // namespace korvane::render
