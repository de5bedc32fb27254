// Editing operations the timeline's lanes use beside the basic ones: camera
// positions added at a time, and trims tidied after a drag.

#include <algorithm>

#include "editor/editor_state.h"

namespace korvane {

void EditorState::addCameraPosition(double start, double end, std::optional<double> x,
                                    std::optional<double> y, double opacity) {
  if (!(end > start)) return;  // refused without an undo step
  EditScope scope = beginEdit("Add Camera Position");
  CameraPositionModel position;
  position.startTime = start;
  position.endTime = end;
  position.positionX = x.value_or(webcam_.webcamPositionX);
  position.positionY = y.value_or(webcam_.webcamPositionY);
  position.opacity = opacity;
  position.size = 1.0;
  position.shape = cameraEffectiveShape(start);
  std::vector<CameraPositionModel> positions = regions_.cameraPositions;
  positions.push_back(position);
  std::stable_sort(
      positions.begin(), positions.end(),
      [](const CameraPositionModel& a, const CameraPositionModel& b) { return a.startTime < b.startTime; });
  setCameraPositions(std::move(positions));
  select(InspectorSelection::cameraPosition(position.id));
}

void EditorState::tidyTrimRegions() {
  EditScope scope = beginEdit("Trim");
  std::vector<TrimRegionModel> trims = regions_.trimRegions;
  std::stable_sort(trims.begin(), trims.end(), [](const TrimRegionModel& a, const TrimRegionModel& b) {
    return a.startTime < b.startTime;
  });
  setTrimRegions(std::move(trims));
  mergeOverlappingTrims();
}

}  // namespace korvane
