#include "render/frame_snapshot.h"

#include <cmath>
#include <memory>

#include "model/json_io.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"
#include "render/frame_render_step.h"

namespace korvane::render {

namespace {

// Screen and webcam pictures may come from within this many seconds of the time.
constexpr double kGrabTolerance = 0.05;

std::optional<TelemetryBase> metadataBase(const std::filesystem::path& file) {
  try {
    const json::Json document = json::readFile(file);
    if (!document.is_object()) return std::nullopt;
    const auto sessions = document.find("sessions");
    if (sessions == document.end() || !sessions->is_array() || sessions->empty()) return std::nullopt;
    const json::Json& first = sessions->front();
    if (!first.is_object()) return std::nullopt;
    const auto start = first.find("processTimeStartMs");
    const auto end = first.find("processTimeEndMs");
    if (start == first.end() || end == first.end() || !start->is_number() || !end->is_number())
      return std::nullopt;
    const double s = start->get<double>();
    const double e = end->get<double>();
    if (!std::isfinite(s) || !std::isfinite(e) || !(s < e)) return std::nullopt;
    return TelemetryBase{s, e};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

SizeD snapshotOutputSize(AspectRatioOption aspectRatio) {
  const double r = ratio(aspectRatio).value_or(16.0 / 9.0);
  if (r >= 1.0) return {1920.0, std::round(1920.0 / r)};
  return {std::round(r * 1920.0), 1920.0};
}

TelemetryBase snapshotTelemetryBase(const std::vector<MouseMoveEvent>& mouseMoves,
                                    const std::filesystem::path& metadataFile) {
  TelemetryBase base;
  if (!mouseMoves.empty()) base = {mouseMoves.front().processTimeMs, mouseMoves.back().processTimeMs};
  if (const auto fromFile = metadataBase(metadataFile)) base = *fromFile;
  return base;
}

std::optional<QImage> snapshotFrame(const RenderState& state, double time, double previewScreenWidth) {
  if (!state.media.video) return std::nullopt;
  const SizeD size = snapshotOutputSize(state.canvas.aspectRatio);

  const auto info = media::probe(*state.media.video);
  if (!info.ok() || !info->hasVideo()) return std::nullopt;
  media::FrameGrabber::Options upright;
  upright.applyRotation = true;
  auto grabber = media::FrameGrabber::open(*state.media.video, upright);
  if (!grabber.ok()) return std::nullopt;
  auto screen = grabber->frameAt(time, kGrabTolerance, kGrabTolerance);
  if (!screen.ok() || screen->empty()) return std::nullopt;

  // The webcam, only while it is switched on and its movie can be read.
  std::optional<media::FrameGrabber> webcam;
  FrameRenderSources sources;
  if (state.webcam.showWebcam && state.media.webcam) {
    auto opened = media::FrameGrabber::open(*state.media.webcam, upright);
    if (opened.ok()) {
      webcam.emplace(std::move(opened.value()));
      sources.webcam = &*webcam;
      const auto webcamInfo = media::probe(*state.media.webcam);
      if (webcamInfo.ok() && webcamInfo->duration) sources.webcamDuration = webcamInfo->duration->seconds();
    }
  }

  // The cursor's time base, while the cursor is shown; clicks and keys keep
  // the snapshot's own.
  const RenderState* drawn = &state;
  std::optional<RenderState> adjusted;
  if (state.cursor.showCursor) {
    const TelemetryBase base = snapshotTelemetryBase(state.recordedInput->mouseMoves,
                                                     state.sessionDirectory / "recording" / "metadata.json");
    const RecordedInput& input = *state.recordedInput;
    if (base.start != input.telemetryStart || base.end - base.start != input.telemetryDuration) {
      adjusted = state;
      RecordedInput changed = input;
      changed.telemetryStart = base.start;
      changed.telemetryDuration = base.end - base.start;
      adjusted->recordedInput = std::make_shared<const RecordedInput>(std::move(changed));
      drawn = &*adjusted;
    }
  }

  FrameRenderSettings settings;
  settings.width = static_cast<int>(size.width);
  settings.height = static_cast<int>(size.height);
  settings.previewScreenWidth = previewScreenWidth;
  const FrameRenderStep step;
  FrameRenderResult result =
      step.render(*drawn, media::ImageView::of(*screen), time, std::nullopt, settings, sources);
  if (!result.ok()) return std::nullopt;
  return std::move(result.frame);
}

}  // namespace korvane::render
