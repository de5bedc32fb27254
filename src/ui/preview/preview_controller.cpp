#include "ui/preview/preview_controller.h"

#include <algorithm>

#include "platform/media/media_info.h"
#include "render/render_queries.h"

namespace korvane::preview {

namespace {

constexpr const char* kWebcamDragKey = "preview.webcamDrag";

// The upright picture size of a movie's first video track.
std::optional<SizeD> pictureSize(const std::filesystem::path& file) {
  const auto info = media::probe(file);
  if (!info.ok()) return std::nullopt;
  const media::TrackInfo* track = info->firstVideoTrack();
  if (track == nullptr || track->width <= 0 || track->height <= 0) return std::nullopt;
  const bool turned = track->rotation == 90 || track->rotation == 270;
  return turned ? SizeD{static_cast<double>(track->height), static_cast<double>(track->width)}
                : SizeD{static_cast<double>(track->width), static_cast<double>(track->height)};
}

bool publishedOnly(EditorState::Property property) {
  return property == EditorState::Property::previewOutputFrame ||
         property == EditorState::Property::previewVideoFrame ||
         property == EditorState::Property::previewScreenWidth;
}

}  // namespace

PreviewController::PreviewController(EditorState& state, PreviewRenderer& renderer, QObject* parent)
    : QObject(parent), state_(state), renderer_(renderer) {
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property property) {
    if (!publishedOnly(property)) scheduleRefresh();
  });
  // The frame at the playhead: moving it, playing or pausing (the renderer
  // decodes ahead while playing) and the recording's length.
  const PlaybackClock& clock = state_.clock();
  connect(&clock, &PlaybackClock::timeChanged, this, &PreviewController::scheduleRefresh);
  connect(&clock, &PlaybackClock::playingChanged, this, &PreviewController::scheduleRefresh);
  connect(&clock, &PlaybackClock::durationChanged, this, &PreviewController::scheduleRefresh);
  scheduleRefresh();
}

void PreviewController::setViewSize(SizeD size) {
  if (size == viewSize_) return;
  viewSize_ = size;
  scheduleRefresh();
}

void PreviewController::setPixelRatio(double ratio) {
  if (ratio == pixelRatio_) return;
  pixelRatio_ = ratio;
  scheduleRefresh();
}

void PreviewController::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (refreshPending_) refresh();
      },
      Qt::QueuedConnection);
}

void PreviewController::followMedia() {
  const auto& video = state_.videoURL();
  if (!loadedVideo_ || *loadedVideo_ != video) {
    loadedVideo_ = video;
    videoSize_ = kDefaultVideoSize;
    if (video)
      if (const auto size = pictureSize(*video)) videoSize_ = *size;
  }
  const auto webcam = state_.effectiveWebcamURL();
  if (!loadedWebcam_ || *loadedWebcam_ != webcam) {
    loadedWebcam_ = webcam;
    webcamDuration_ = 0.0;
    if (!webcam) return;
    if (const auto info = media::probe(*webcam); info.ok() && info->duration)
      webcamDuration_ = info->duration->seconds();
    if (const auto size = pictureSize(*webcam)) {
      // The picture's size decides how far the focus may move: a stored
      // focus outside the new margins is pulled back inside.
      state_.setWebcamNaturalSize(*size);
      state_.setWebcamFocusX(state_.clampedWebcamFocusX(state_.webcamFocusX()));
      state_.setWebcamFocusY(state_.clampedWebcamFocusY(state_.webcamFocusY()));
    }
  }
}

std::uint64_t PreviewController::refresh() {
  refreshPending_ = false;
  if (refreshing_) return 0;
  refreshing_ = true;
  followMedia();
  const std::shared_ptr<const render::RenderState> snapshot = state_.makeRenderState();
  const double time = state_.clock().currentTime();
  PreviewLayers layers = buildPreviewLayers(*snapshot, time, viewSize_, videoSize_, webcamDuration_);
  const bool laidOut = !layers.framePixels.isEmpty();
  lastChange_ = tree_.update(std::move(layers));
  if (laidOut) {
    state_.setPreviewOutputFrame(tree_.layers().outputFrame());
    state_.setPreviewVideoFrame(tree_.layers().videoFrame());
    state_.setPreviewScreenWidth(tree_.layers().screenWidth());
  }
  refreshing_ = false;
  // Publishing changed nothing that the frame depends on.
  refreshPending_ = false;
  return renderer_.update(snapshot, viewSize_, time, state_.clock().isPlaying(), pixelRatio_);
}

void PreviewController::pointerPressed(PointD point) {
  const PreviewLayers& shown = tree_.layers();
  if (shown.webcam.visible && shown.webcam.frame.contains(point)) {
    dragging_ = true;
    dragOffset_ = {point.x - shown.webcam.frame.x, point.y - shown.webcam.frame.y};
    state_.beginDrag(kWebcamDragKey);
    // A selected camera position stays selected, so that the drag edits it.
    if (!state_.selectedCameraPositionID())
      state_.select(InspectorSelection::of(InspectorSelection::Kind::camera));
    return;
  }
  state_.select(InspectorSelection::of(shown.layout.screenRect.contains(point)
                                           ? InspectorSelection::Kind::screenRecording
                                           : InspectorSelection::Kind::background));
}

void PreviewController::pointerMoved(PointD point) {
  if (!dragging_) return;
  PreviewLayers shown = tree_.layers();
  const RectD o = shown.outputFrame();
  const RectD box = shown.webcam.frame;
  const double freeX = o.width - box.width;
  const double freeY = o.height - box.height;
  if (!(freeX > 0.0) || !(freeY > 0.0)) return;
  const double u = std::clamp((point.x - dragOffset_.x - o.x) / freeX, 0.0, 1.0);
  // y grows downwards here; 1 puts the webcam against the upper edge.
  const double v = std::clamp(1.0 - (point.y - dragOffset_.y - o.y) / freeY, 0.0, 1.0);
  {
    EditScope scope = state_.beginEdit("Move Webcam", kWebcamDragKey);
    const auto selected = state_.selectedCameraPositionID();
    std::vector<CameraPositionModel> positions = state_.cameraPositions();
    const auto entry = std::find_if(positions.begin(), positions.end(), [&](const CameraPositionModel& p) {
      return selected && p.id == *selected;
    });
    if (entry != positions.end()) {
      entry->positionX = u;
      entry->positionY = v;
      state_.setCameraPositions(std::move(positions));
    } else {
      state_.setWebcamPositionX(u);
      state_.setWebcamPositionY(v);
    }
  }
  // The webcam follows the pointer before the next refresh.
  shown.webcam.frame.x = o.x + freeX * u;
  shown.webcam.frame.y = o.y + freeY * (1.0 - v);
  tree_.update(std::move(shown));
}

void PreviewController::pointerReleased() {
  if (!dragging_) return;
  dragging_ = false;
  state_.endDrag();
  state_.setHasUnsavedChanges(true);
}

}  // namespace korvane::preview
