// The recorded clicks on the timeline and in the captured frame, switching
// single clicks off, and the captured area read from the recording's
// metadata.

#include "editor/editor_state.h"
#include "model/recording_metadata.h"

namespace korvane {

namespace fs = std::filesystem;

std::vector<EditorState::ClickMarker> EditorState::clickMarkers() const {
  return render::clickMarkers(*makeRenderState());
}

void EditorState::setClickEnabled(double time, bool enabled) {
  EditScope scope = beginEdit("Switch Click");
  TimeSet disabled = cursor_.disabledClickTimes;
  if (enabled) {
    disabled.erase(time);
  } else if (!std::isnan(time)) {
    disabled.insert(time);
  }
  setDisabledClickTimes(std::move(disabled));
}

std::vector<PointD> EditorState::clickPositions(double from, double to) const {
  return render::clickPositions(*makeRenderState(), from, to);
}

// The display recorder's bounds: the origin of the captured area and its size
// in the coordinates of the recorded pointer. The last display recorder whose
// first session has bounds decides; a size that is missing or not positive
// keeps the previous size. Anything unreadable changes nothing.
void EditorState::loadRecordingBounds() {
  applyRecordingBounds(readRecordingMetadata(recordingDirectory_ / kRecordingMetadataFileName));
}

void EditorState::applyRecordingBounds(const RecordingMetadataSummary& metadata) {
  const std::optional<RecordingMetadataSummary::CaptureArea>& area = metadata.captureArea;
  if (!area) return;
  setCaptureOriginX(area->x);
  setCaptureOriginY(area->y);
  if (area->size) {
    setRecordingWidth(area->size->first);
    setRecordingHeight(area->size->second);
  }
}

}  // namespace korvane
