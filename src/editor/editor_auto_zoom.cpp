// Zoom regions made from the recorded mouse clicks.

#include <algorithm>
#include <cmath>
#include <exception>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"

namespace korvane {

namespace {

constexpr double kShortestRegion = 0.3;     // seconds
constexpr double kLatestStartBefore = 0.5;  // seconds before the end

}  // namespace

// Clicks are placed with the editor's own time base and captured rectangle,
// the ones the click markers and the preview use, so a zoom lands where its
// click is shown. A click whose place cannot be computed as a finite number
// is skipped: a non-finite focus could never be saved.
void EditorState::generateAutoZoom() {
  std::vector<MouseClickEvent> clicks;
  try {
    clicks = readTelemetryFile<MouseClickEvent>(recordingDirectory_ / MouseClickEvent::fileName);
  } catch (const std::exception&) {
    clicks.clear();
  }
  if (clicks.empty()) {
    editorLog("EditorState: no click data for auto-zoom");
    return;
  }
  loadRecordingBounds();

  std::erase_if(clicks, [&](const MouseClickEvent& click) {
    return click.type != MouseClickEvent::ClickType::mouseDown ||
           disabledClickTimes_.contains(click.processTimeMs);
  });
  if (clicks.empty()) return;

  const bool timed = telemetryDuration_ > 0 && std::isfinite(telemetryDuration_);
  std::vector<ZoomRegionModel> regions;
  for (const MouseClickEvent& click : clicks) {
    const double t =
        timed ? (click.processTimeMs - telemetryStart_) / telemetryDuration_ * duration_ : duration_ * 0.5;
    double start = std::min(duration_ - kLatestStartBefore, t);
    if (start < 0) start = 0;
    const double end = std::min(duration_, start + autoZoomDuration_);
    if (!(end - start >= kShortestRegion)) continue;

    ZoomRegionModel region;
    region.startTime = start;
    region.endTime = end;
    region.zoomScale = autoZoomScale_;
    region.focusX = (click.x - captureOriginX_) / recordingWidth_;
    region.focusY = (click.y - captureOriginY_) / recordingHeight_;
    region.transitionIn = 0.5;
    region.transitionOut = 0.5;
    region.instantTransition = false;
    if (!std::isfinite(region.startTime) || !std::isfinite(region.endTime) || !std::isfinite(region.focusX) ||
        !std::isfinite(region.focusY)) {
      continue;
    }
    regions.push_back(region);
  }
  setZoomRegions(std::move(regions));
  rebuildZoomKeyframes();
  editorLog("EditorState: generated " + std::to_string(zoomRegions_.size()) + " zoom regions from " +
            std::to_string(clicks.size()) + " clicks");
}

}  // namespace korvane
