// What is visible at a time: trims and speed, the screen transform, the
// camera, the cursor's idle fade, click effects, visible regions, the
// keystroke caption, camera shapes and the clamped webcam and recording
// values. Pure reads of the state, shared by the preview and the export.

#include <algorithm>
#include <cmath>
#include <limits>

#include "editor/editor_state.h"
#include "model/smoothstep.h"

namespace korvane {

namespace {

bool holds(double start, double end, double time) {
  return start <= time && time < end;
}

// The first camera position holding `time`, in list order.
const CameraPositionModel* cameraPositionAt(const std::vector<CameraPositionModel>& positions, double time) {
  const auto it = std::find_if(positions.begin(), positions.end(), [time](const CameraPositionModel& p) {
    return holds(p.startTime, p.endTime, time);
  });
  return it == positions.end() ? nullptr : &*it;
}

// The last camera position, in list order, that has ended by `time`.
const CameraPositionModel* cameraPositionEndedBy(const std::vector<CameraPositionModel>& positions,
                                                 double time) {
  const auto it = std::find_if(positions.rbegin(), positions.rend(),
                               [time](const CameraPositionModel& p) { return p.endTime <= time; });
  return it == positions.rend() ? nullptr : &*it;
}

double progress(const CameraPositionModel& region, double time) {
  return std::clamp((time - region.startTime) / (region.endTime - region.startTime), 0.0, 1.0);
}

double mix(double from, double to, double e) {
  return from + e * (to - from);
}

// A natural webcam side: at least 1, and 1 when it is not a usable number.
double naturalSide(double side) {
  return std::isfinite(side) && side >= 1 ? side : 1.0;
}

}  // namespace

bool EditorState::isTimeTrimmed(double time) const {
  return std::any_of(regions_.trimRegions.begin(), regions_.trimRegions.end(),
                     [time](const TrimRegionModel& r) { return holds(r.startTime, r.endTime, time); });
}

double EditorState::speedAt(double time) const {
  for (const SpeedRegionModel& region : regions_.speedRegions) {
    if (holds(region.startTime, region.endTime, time)) return region.speed;
  }
  return 1.0;
}

AnimatableTransform EditorState::currentScreenTransform() const {
  return screenTransform_.value(playback_.currentTime).value_or(AnimatableTransform{});
}

// --- Camera ------------------------------------------------------------------

EditorState::CameraState EditorState::cameraState(double time) const {
  const CameraState base{webcam_.webcamPositionX, webcam_.webcamPositionY, webcam_.webcamBaseOpacity, 1.0};
  const auto stateOf = [](const CameraPositionModel& p) {
    return CameraState{p.positionX, p.positionY, p.opacity, p.size};
  };
  if (regions_.cameraPositions.empty()) return base;

  if (const CameraPositionModel* region = cameraPositionAt(regions_.cameraPositions, time)) {
    // From the state before the region to the region's own, over its whole span.
    const CameraPositionModel* previous = cameraPositionEndedBy(regions_.cameraPositions, region->startTime);
    const CameraState from = previous ? stateOf(*previous) : base;
    const CameraState to = stateOf(*region);
    const double e = smoothstep(progress(*region, time));
    return {mix(from.x, to.x, e), mix(from.y, to.y, e), mix(from.opacity, to.opacity, e),
            mix(from.size, to.size, e)};
  }
  if (const CameraPositionModel* ended = cameraPositionEndedBy(regions_.cameraPositions, time))
    return stateOf(*ended);
  return base;
}

std::string EditorState::cameraEffectiveShape(double time) const {
  if (const CameraPositionModel* region = cameraPositionAt(regions_.cameraPositions, time))
    return region->shape;
  if (const CameraPositionModel* ended = cameraPositionEndedBy(regions_.cameraPositions, time))
    return ended->shape;
  return webcam_.webcamShape;
}

SizeD EditorState::cameraRectSize(double time, double baseDim) const {
  std::string fromShape = webcam_.webcamShape;
  std::string toShape = webcam_.webcamShape;
  double e = 0.0;
  if (const CameraPositionModel* region = cameraPositionAt(regions_.cameraPositions, time)) {
    const CameraPositionModel* previous = cameraPositionEndedBy(regions_.cameraPositions, region->startTime);
    if (previous) fromShape = previous->shape;
    toShape = region->shape;
    e = smoothstep(progress(*region, time));
  } else if (const CameraPositionModel* ended = cameraPositionEndedBy(regions_.cameraPositions, time)) {
    fromShape = toShape = ended->shape;
    e = 1.0;
  }
  const SizeD from = resolveShape(fromShape, baseDim);
  const SizeD to = resolveShape(toShape, baseDim);
  return {mix(from.width, to.width, e), mix(from.height, to.height, e)};
}

SizeD EditorState::resolveShape(const std::string& shape, double baseDim) const {
  const double b = baseDim;
  if (shape == "horizontal") return {16.0 * b / 9.0, b};
  if (shape == "vertical") return {b, 16.0 * b / 9.0};
  if (shape == "original") {
    const double w = naturalSide(webcamNaturalSize_.width);
    const double h = naturalSide(webcamNaturalSize_.height);
    return w >= h ? SizeD{w * b / h, b} : SizeD{b, h * b / w};
  }
  return {b, b};
}

// --- Cursor and clicks ---------------------------------------------------------

double EditorState::cursorOpacity(double time) const {
  if (recordedInput_.mouseMoves.empty() || !(recordedInput_.telemetryDuration > 0) ||
      !(playback_.duration > 0))
    return 1.0;
  const double recorded =
      recordedInput_.telemetryStart + time / playback_.duration * recordedInput_.telemetryDuration;

  // The last move at or before the recorded time (the first move when none is).
  std::size_t low = 0;
  std::size_t high = recordedInput_.mouseMoves.size() - 1;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (recorded >= recordedInput_.mouseMoves[mid].processTimeMs) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const auto timelineTime = [this](const MouseMoveEvent& move) {
    return (move.processTimeMs - recordedInput_.telemetryStart) / recordedInput_.telemetryDuration *
           playback_.duration;
  };
  const double moved = timelineTime(recordedInput_.mouseMoves[low]);
  const double next = low + 1 < recordedInput_.mouseMoves.size()
                          ? timelineTime(recordedInput_.mouseMoves[low + 1])
                          : std::numeric_limits<double>::infinity();

  if (time < moved || next - moved < 2.0 || time < moved + 1.0) return 1.0;
  if (time < moved + 1.3) return 1.0 - (time - (moved + 1.0)) / 0.3;
  if (std::isinf(next)) return 0.0;
  if (time < next - 0.5) return 0.0;
  if (time < next) return (time - (next - 0.5)) * 2.0;
  return 1.0;
}

std::vector<EditorState::ActiveClick> EditorState::activeClicks(double time, double fadeDuration) const {
  std::vector<ActiveClick> clicks;
  // A captured area without a size places nothing.
  if (recordedInput_.mouseClicks.empty() || !(recordedInput_.telemetryDuration > 0) ||
      !(playback_.duration > 0) || !(recordedInput_.recordingWidth > 0) ||
      !(recordedInput_.recordingHeight > 0)) {
    return clicks;
  }
  for (const MouseClickEvent& click : recordedInput_.mouseClicks) {
    if (cursor_.disabledClickTimes.contains(click.processTimeMs)) continue;
    const double clicked = (click.processTimeMs - recordedInput_.telemetryStart) /
                           recordedInput_.telemetryDuration * playback_.duration;
    const double age = time - clicked;
    if (!(age >= 0 && age < fadeDuration)) continue;
    clicks.push_back({(click.x - recordedInput_.captureOriginX) / recordedInput_.recordingWidth,
                      (click.y - recordedInput_.captureOriginY) / recordedInput_.recordingHeight,
                      1.0 - age / fadeDuration});
  }
  return clicks;
}

// --- Visible regions -----------------------------------------------------------

std::vector<CodeTypingRegionModel> EditorState::visibleCodeTypingRegions() const {
  std::vector<CodeTypingRegionModel> visible;
  for (const CodeTypingRegionModel& region : regions_.codeTypingRegions) {
    if (holds(region.startTime, region.endTime, playback_.currentTime)) visible.push_back(region);
  }
  return visible;
}

std::vector<AnnotationModel> EditorState::visibleAnnotations() const {
  std::vector<AnnotationModel> visible;
  for (const AnnotationModel& annotation : regions_.annotations) {
    if (holds(annotation.startTime, annotation.endTime, playback_.currentTime)) visible.push_back(annotation);
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const AnnotationModel& a, const AnnotationModel& b) { return a.lane > b.lane; });
  return visible;
}

// --- Keystroke caption -----------------------------------------------------------

std::optional<std::string> EditorState::recentKeystrokeText(double time) const {
  if (!cursor_.showKeystrokes || recordedInput_.keystrokes.empty() ||
      !(recordedInput_.telemetryDuration > 0) || !(playback_.duration > 0)) {
    return std::nullopt;
  }
  std::string caption;
  bool any = false;
  for (const KeystrokeEvent& key : recordedInput_.keystrokes) {
    const double pressed = (key.processTimeMs - recordedInput_.telemetryStart) /
                           recordedInput_.telemetryDuration * playback_.duration;
    const double age = time - pressed;
    if (!(age >= 0 && age < cursor_.keystrokeDisplayDuration)) continue;
    const auto has = [&key](const char* modifier) {
      return std::find(key.activeModifiers.begin(), key.activeModifiers.end(), modifier) !=
             key.activeModifiers.end();
    };
    if (any) caption += ' ';
    any = true;
    if (has("command")) caption += "\u2318";
    if (has("option")) caption += "\u2325";
    if (has("control")) caption += "\u2303";
    if (has("shift")) caption += "\u21E7";
    caption += key.character;
  }
  if (!any) return std::nullopt;
  return caption;
}

// --- Clamped values --------------------------------------------------------------

double EditorState::clampedWebcamFocusX(double value) const {
  const double margin = webcamFocusMargins().x;
  if (std::isnan(value)) return margin;
  return std::min(std::max(value, margin), 1.0 - margin);
}

double EditorState::clampedWebcamFocusY(double value) const {
  const double margin = webcamFocusMargins().y;
  if (std::isnan(value)) return margin;
  return std::min(std::max(value, margin), 1.0 - margin);
}

namespace {

// How far the recording may be moved at a crop zoom: half of what the zoom
// adds, and nothing at 1 or less.
double offsetLimit(double recordingZoom) {
  const double limit = (recordingZoom - 1.0) * 0.5;
  return limit > 0 && std::isfinite(limit) ? limit : 0.0;
}

double clampOffset(double value, double limit) {
  if (std::isnan(value)) return 0.0;
  return std::min(std::max(value, -limit), limit);
}

}  // namespace

double EditorState::clampedRecordingOffsetX(double value) const {
  return clampOffset(value, offsetLimit(canvas_.recordingZoom));
}

double EditorState::clampedRecordingOffsetY(double value) const {
  return clampOffset(value, offsetLimit(canvas_.recordingZoom));
}

}  // namespace korvane
