// Zoom regions made from the recorded mouse clicks.

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"

namespace korvane {

namespace {

constexpr double kShortestRegion = 0.3;     // seconds
constexpr double kLatestStartBefore = 0.5;  // seconds before the end

}  // namespace

// The regions the enabled clicks make with the current scale and length, and how many clicks
// they came from; nothing when there is no click data or every click is off.
//
// Clicks are placed with the editor's own time base and captured rectangle,
// the ones the click markers and the preview use, so a zoom lands where its
// click is shown. A click whose place cannot be computed as a finite number
// is skipped: a non-finite focus could never be saved.
std::optional<std::pair<std::vector<ZoomRegionModel>, std::size_t>> EditorState::clickZoomRegions() {
  std::vector<MouseClickEvent> clicks;
  try {
    clicks = readTelemetryFile<MouseClickEvent>(recordingDirectory_ / MouseClickEvent::fileName);
  } catch (const std::exception&) {
    clicks.clear();
  }
  if (clicks.empty()) {
    editorLog("EditorState: no click data for auto-zoom");
    return std::nullopt;
  }
  loadRecordingBounds();

  std::erase_if(clicks, [&](const MouseClickEvent& click) {
    return click.type != MouseClickEvent::ClickType::mouseDown ||
           cursor_.disabledClickTimes.contains(click.processTimeMs);
  });
  if (clicks.empty()) return std::nullopt;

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
  return std::pair{std::move(regions), clicks.size()};
}

void EditorState::generateAutoZoom() {
  EditScope scope = beginEdit("Auto Zoom");
  auto made = clickZoomRegions();
  if (!made) return;
  setZoomRegions(std::move(made->first));
  editorLog("EditorState: generated " + std::to_string(regions_.zoomRegions.size()) + " zoom regions from " +
            std::to_string(made->second) + " clicks");
}

void EditorState::setZoomOnClicks(bool on) {
  if (on == regions_.autoZoomEnabled) return;
  EditScope scope = beginEdit("Auto Zoom");
  setAutoZoomEnabled(on);
  if (on) {
    generateAutoZoom();
    return;
  }
  // A region the user moved, resized or refocused is theirs now and stays; one still exactly
  // as the clicks make it goes with the switch.
  const auto made = clickZoomRegions();
  if (!made) return;
  const auto asMade = [&](const ZoomRegionModel& region) {
    return std::any_of(made->first.begin(), made->first.end(), [&](const ZoomRegionModel& m) {
      return region.startTime == m.startTime && region.endTime == m.endTime &&
             region.zoomScale == m.zoomScale && region.focusX == m.focusX && region.focusY == m.focusY &&
             region.transitionIn == m.transitionIn && region.transitionOut == m.transitionOut &&
             region.instantTransition == m.instantTransition;
    });
  };
  std::vector<ZoomRegionModel> kept = regions_.zoomRegions;
  std::erase_if(kept, asMade);
  if (kept.size() != regions_.zoomRegions.size()) setZoomRegions(std::move(kept));
}

}  // namespace korvane
