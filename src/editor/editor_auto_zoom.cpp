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
  EditScope scope = beginEdit("Auto Zoom");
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
           cursor_.disabledClickTimes.contains(click.processTimeMs);
  });
  if (clicks.empty()) return;

  const bool timed = recordedInput_.telemetryDuration > 0 && std::isfinite(recordedInput_.telemetryDuration);
  std::vector<ZoomRegionModel> regions;
  for (const MouseClickEvent& click : clicks) {
    const double t = timed ? (click.processTimeMs - recordedInput_.telemetryStart) /
                                 recordedInput_.telemetryDuration * clock_.duration()
                           : clock_.duration() * 0.5;
    double start = std::min(clock_.duration() - kLatestStartBefore, t);
    if (start < 0) start = 0;
    const double end = std::min(clock_.duration(), start + regions_.autoZoomDuration);
    if (!(end - start >= kShortestRegion)) continue;

    ZoomRegionModel region;
    region.startTime = start;
    region.endTime = end;
    region.zoomScale = regions_.autoZoomScale;
    region.focusX = (click.x - recordedInput_.captureOriginX) / recordedInput_.recordingWidth;
    region.focusY = (click.y - recordedInput_.captureOriginY) / recordedInput_.recordingHeight;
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
  editorLog("EditorState: generated " + std::to_string(regions_.zoomRegions.size()) + " zoom regions from " +
            std::to_string(clicks.size()) + " clicks");
}

}  // namespace korvane
