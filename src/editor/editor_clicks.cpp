// The recorded clicks on the timeline and in the captured frame, switching
// single clicks off, and the captured area read from the recording's
// metadata.

#include <exception>
#include <system_error>

#include "editor/editor_state.h"
#include "model/json_io.h"
#include "model/recording_metadata.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

std::optional<json::Json> readJsonObject(const fs::path& file) {
  std::string bytes;
  try {
    bytes = json::readRegularFile(file, kMaxRecordingMetadataBytes);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
  json::Json root = json::Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;
  return root;
}

const json::Json* member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A finite number, else nothing.
std::optional<double> number(const json::Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double d = value->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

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
  const std::optional<json::Json> root = readJsonObject(recordingDirectory_ / "metadata.json");
  if (!root) return;
  const json::Json* recorders = member(*root, "recorders");
  if (!recorders || !recorders->is_array()) return;
  for (const json::Json& recorder : *recorders) {
    const json::Json* type = member(recorder, "type");
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "display") continue;
    const json::Json* sessions = member(recorder, "sessions");
    if (!sessions || !sessions->is_array() || sessions->empty()) continue;
    const json::Json* bounds = member(sessions->front(), "bounds");
    if (!bounds || !bounds->is_object()) continue;
    setCaptureOriginX(number(member(*bounds, "x")).value_or(0.0));
    setCaptureOriginY(number(member(*bounds, "y")).value_or(0.0));
    const double width = number(member(*bounds, "width")).value_or(0.0);
    const double height = number(member(*bounds, "height")).value_or(0.0);
    if (width > 0 && height > 0) {
      setRecordingWidth(width);
      setRecordingHeight(height);
    }
  }
}

}  // namespace korvane
