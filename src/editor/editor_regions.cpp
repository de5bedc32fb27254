// Editing operations beside the trim, speed and annotation basics: the total
// trimmed length, image annotations from a picked file, code-typing regions,
// and the webcam focus margins.

#include <algorithm>
#include <system_error>

#include "editor/editor_state.h"

namespace korvane {

namespace fs = std::filesystem;

double EditorState::totalTrimmedDuration() const {
  double total = 0.0;
  for (const TrimRegionModel& trim : regions_.trimRegions) total += trim.endTime - trim.startTime;
  return total;
}

bool EditorState::addImageAnnotationFromPicker() {
  EditScope scope = beginEdit("Add Image");
  if (!services_.chooseImageFile) return false;
  const std::optional<Path> chosen = services_.chooseImageFile("Choose an image to add to the timeline");
  if (!chosen || chosen->empty()) return false;
  const std::size_t before = regions_.annotations.size();
  addAnnotation(EditorAnnotationType::image, clock_.currentTime());
  if (regions_.annotations.size() == before) return false;  // no room at the playhead: nothing was added

  // The picture is referred to where it lies, by its absolute path.
  std::error_code error;
  Path absolute = fs::absolute(*chosen, error);
  if (error) absolute = *chosen;
  std::vector<AnnotationModel> list = regions_.annotations;
  const Uuid id = list.back().id;
  auto added = std::find_if(list.begin(), list.end(), [&](const AnnotationModel& a) { return a.id == id; });
  added->imagePath = absolute.lexically_normal().string();
  setAnnotations(std::move(list));
  return true;
}

void EditorState::addCodeTypingRegionAt(double time) {
  EditScope scope = beginEdit("Add Code Typing");
  CodeTypingRegionModel region;  // the initial look of a new region
  region.startTime = time;
  region.endTime = std::min(clock_.duration(), time + 10);
  if (!(region.endTime > region.startTime)) return;  // at or past the end of the recording
  std::vector<CodeTypingRegionModel> regions = regions_.codeTypingRegions;
  regions.push_back(region);
  setCodeTypingRegions(std::move(regions));
  select(InspectorSelection::codeTyping(region.id));
}

void EditorState::removeCodeTypingRegion(Uuid id) {
  EditScope scope = beginEdit("Delete Code Typing");
  std::vector<CodeTypingRegionModel> regions = regions_.codeTypingRegions;
  std::erase_if(regions, [&](const CodeTypingRegionModel& r) { return r.id == id; });
  // The region's caches go with it when the edit ends.
  setCodeTypingRegions(std::move(regions));
  if (selectedCodeTypingID_ == id) setSelectedCodeTypingID(std::nullopt);
}

EditorState::WebcamFocusMargins EditorState::webcamFocusMargins() const {
  return render::webcamFocusMargins(*makeRenderState());
}

}  // namespace korvane
