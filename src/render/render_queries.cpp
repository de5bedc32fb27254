#include "render/render_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/smoothstep.h"

namespace korvane::render {

namespace {

bool holds(double start, double end, double time) {
  return start <= time && time < end;
}

// A key that typed visible text (a letter, a digit, a blank): not a named key such as
// Return, Tab, Escape or an arrow, whose text is a control character or nothing.
bool isTypedText(const std::string& character) {
  if (character.empty()) return false;
  return std::none_of(character.begin(), character.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A key of a shortcut or a named key as the desktop names it: a letter upper-case ("Ctrl+C"),
// and the control characters the keyboard gives for named keys, or for letters while Ctrl is
// held, by their names.
std::string keyName(const std::string& character, bool control) {
  if (character.size() != 1) return character;
  const auto c = static_cast<unsigned char>(character[0]);
  if (control && c >= 1 && c <= 26) return std::string(1, static_cast<char>('A' + c - 1));
  switch (c) {
    case '\r':
    case '\n':
      return "Enter";
    case '\t':
      return "Tab";
    case 0x1B:
      return "Esc";
    case 0x08:
    case 0x7F:
      return "Backspace";
    case ' ':
      return "Space";
    default:
      break;
  }
  if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
  return character;
}

// --- Recorded time base ---

// True when recorded times can be placed on the timeline.
bool hasTimeBase(const RenderState& state) {
  return state.recordedInput->telemetryDuration > 0 && state.duration > 0;
}

// A recorded time (milliseconds of the recorded clock) on the timeline.
double timelineTime(const RenderState& state, double processTimeMs) {
  const RecordedInput& input = *state.recordedInput;
  return (processTimeMs - input.telemetryStart) / input.telemetryDuration * state.duration;
}

// True when positions can be placed in the captured area as well.
bool hasClickGeometry(const RenderState& state) {
  const RecordedInput& input = *state.recordedInput;
  return hasTimeBase(state) && input.recordingWidth > 0 && input.recordingHeight > 0;
}

PointD inCapturedArea(const RecordedInput& input, double x, double y) {
  return {(x - input.captureOriginX) / input.recordingWidth,
          (y - input.captureOriginY) / input.recordingHeight};
}

// --- Camera positions ---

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

double clampFocus(double value, double margin) {
  if (std::isnan(value)) return margin;
  return std::min(std::max(value, margin), 1.0 - margin);
}

}  // namespace

// --- Trims and speed -----------------------------------------------------------

bool isTimeTrimmed(const RenderState& state, double time) {
  const std::vector<TrimRegionModel>& trims = state.regions.trimRegions;
  return std::any_of(trims.begin(), trims.end(),
                     [time](const TrimRegionModel& r) { return holds(r.startTime, r.endTime, time); });
}

double speedAt(const RenderState& state, double time) {
  for (const SpeedRegionModel& region : state.regions.speedRegions) {
    if (holds(region.startTime, region.endTime, time)) return SpeedRegionModel::playedSpeed(region.speed);
  }
  return 1.0;
}

// --- Screen zoom -----------------------------------------------------------------

AnimatableTransform screenTransformAt(const RenderState& state, double time) {
  return state.screenTransform.value(time).value_or(AnimatableTransform::rest());
}

// --- Camera ------------------------------------------------------------------------

CameraState cameraState(const RenderState& state, double time) {
  const std::vector<CameraPositionModel>& positions = state.regions.cameraPositions;
  const CameraState base{state.webcam.webcamPositionX, state.webcam.webcamPositionY,
                         state.webcam.webcamBaseOpacity, 1.0};
  const auto stateOf = [](const CameraPositionModel& p) {
    return CameraState{p.positionX, p.positionY, p.opacity, p.size};
  };
  if (positions.empty()) return base;

  if (const CameraPositionModel* region = cameraPositionAt(positions, time)) {
    // From the state before the region to the region's own, over its whole span.
    const CameraPositionModel* previous = cameraPositionEndedBy(positions, region->startTime);
    const CameraState from = previous ? stateOf(*previous) : base;
    const CameraState to = stateOf(*region);
    const double e = smoothstep(progress(*region, time));
    return {mix(from.x, to.x, e), mix(from.y, to.y, e), mix(from.opacity, to.opacity, e),
            mix(from.size, to.size, e)};
  }
  if (const CameraPositionModel* ended = cameraPositionEndedBy(positions, time)) return stateOf(*ended);
  return base;
}

std::string cameraEffectiveShape(const RenderState& state, double time) {
  const std::vector<CameraPositionModel>& positions = state.regions.cameraPositions;
  if (const CameraPositionModel* region = cameraPositionAt(positions, time)) return region->shape;
  if (const CameraPositionModel* ended = cameraPositionEndedBy(positions, time)) return ended->shape;
  return state.webcam.webcamShape;
}

SizeD cameraRectSize(const RenderState& state, double time, double baseDim) {
  const std::vector<CameraPositionModel>& positions = state.regions.cameraPositions;
  std::string fromShape = state.webcam.webcamShape;
  std::string toShape = state.webcam.webcamShape;
  double e = 0.0;
  if (const CameraPositionModel* region = cameraPositionAt(positions, time)) {
    const CameraPositionModel* previous = cameraPositionEndedBy(positions, region->startTime);
    if (previous) fromShape = previous->shape;
    toShape = region->shape;
    e = smoothstep(progress(*region, time));
  } else if (const CameraPositionModel* ended = cameraPositionEndedBy(positions, time)) {
    fromShape = toShape = ended->shape;
    e = 1.0;
  }
  const SizeD from = resolveShape(state, fromShape, baseDim);
  const SizeD to = resolveShape(state, toShape, baseDim);
  return {mix(from.width, to.width, e), mix(from.height, to.height, e)};
}

SizeD resolveShape(const RenderState& state, const std::string& shape, double baseDim) {
  const double b = baseDim;
  if (shape == "horizontal") return {16.0 * b / 9.0, b};
  if (shape == "vertical") return {b, 16.0 * b / 9.0};
  if (shape == "original") {
    const double w = naturalSide(state.webcamNaturalSize.width);
    const double h = naturalSide(state.webcamNaturalSize.height);
    return w >= h ? SizeD{w * b / h, b} : SizeD{b, h * b / w};
  }
  return {b, b};
}

WebcamFocusMargins webcamFocusMargins(const RenderState& state) {
  // The bound comes first so that a NaN size or zoom gives the bound.
  const double w = std::max(1.0, state.webcamNaturalSize.width);
  const double h = std::max(1.0, state.webcamNaturalSize.height);
  const double z = std::max(1.0, state.webcam.webcamZoom);
  return {std::min(0.5, 1.0 / (2 * z * std::max(1.0, w / h))),
          std::min(0.5, 1.0 / (2 * z * std::max(1.0, h / w)))};
}

double clampedWebcamFocusX(const RenderState& state, double value) {
  return clampFocus(value, webcamFocusMargins(state).x);
}

double clampedWebcamFocusY(const RenderState& state, double value) {
  return clampFocus(value, webcamFocusMargins(state).y);
}

double clampedRecordingOffsetX(const RenderState& state, double value) {
  return clampOffset(value, offsetLimit(state.canvas.recordingZoom));
}

double clampedRecordingOffsetY(const RenderState& state, double value) {
  return clampOffset(value, offsetLimit(state.canvas.recordingZoom));
}

// --- Cursor and clicks ---------------------------------------------------------------

double cursorOpacity(const RenderState& state, double time) {
  const std::vector<MouseMoveEvent>& moves = state.recordedInput->mouseMoves;
  if (moves.empty() || !hasTimeBase(state)) return 1.0;
  const RecordedInput& input = *state.recordedInput;
  const double recorded = input.telemetryStart + time / state.duration * input.telemetryDuration;

  // The last move at or before the recorded time (the first move when none is).
  std::size_t low = 0;
  std::size_t high = moves.size() - 1;
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (recorded >= moves[mid].processTimeMs) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const double moved = timelineTime(state, moves[low].processTimeMs);
  const double next = low + 1 < moves.size() ? timelineTime(state, moves[low + 1].processTimeMs)
                                             : std::numeric_limits<double>::infinity();

  if (time < moved || next - moved < 2.0 || time < moved + 1.0) return 1.0;
  if (time < moved + 1.3) return 1.0 - (time - (moved + 1.0)) / 0.3;
  if (std::isinf(next)) return 0.0;
  if (time < next - 0.5) return 0.0;
  if (time < next) return (time - (next - 0.5)) * 2.0;
  return 1.0;
}

std::vector<ActiveClick> activeClicks(const RenderState& state, double time, double fadeDuration) {
  std::vector<ActiveClick> clicks;
  const RecordedInput& input = *state.recordedInput;
  // A captured area without a size places nothing.
  if (input.mouseClicks.empty() || !hasClickGeometry(state)) return clicks;
  for (const MouseClickEvent& click : input.mouseClicks) {
    if (state.cursor.disabledClickTimes.contains(click.processTimeMs)) continue;
    const double age = time - timelineTime(state, click.processTimeMs);
    if (!(age >= 0 && age < fadeDuration)) continue;
    const PointD at = inCapturedArea(input, click.x, click.y);
    clicks.push_back({at.x, at.y, 1.0 - age / fadeDuration});
  }
  return clicks;
}

std::vector<ClickMarker> clickMarkers(const RenderState& state) {
  std::vector<ClickMarker> markers;
  const RecordedInput& input = *state.recordedInput;
  if (input.mouseClicks.empty() || !hasClickGeometry(state)) return markers;
  markers.reserve(input.mouseClicks.size());
  for (const MouseClickEvent& click : input.mouseClicks) {
    ClickMarker marker;
    marker.id = click.processTimeMs;
    marker.time = timelineTime(state, click.processTimeMs);
    const PointD at = inCapturedArea(input, click.x, click.y);
    marker.nx = at.x;
    marker.ny = at.y;
    marker.inBounds = marker.nx >= 0 && marker.nx <= 1 && marker.ny >= 0 && marker.ny <= 1;
    marker.isEnabled = !state.cursor.disabledClickTimes.contains(click.processTimeMs);
    markers.push_back(marker);
  }
  return markers;
}

std::vector<PointD> clickPositions(const RenderState& state, double from, double to) {
  std::vector<PointD> positions;
  for (const ClickMarker& marker : clickMarkers(state)) {
    if (!marker.isEnabled || marker.time < from || marker.time > to) continue;
    positions.push_back({marker.nx, marker.ny});
  }
  return positions;
}

// --- Overlays ------------------------------------------------------------------------

std::vector<CodeTypingRegionModel> visibleCodeTypingRegions(const RenderState& state, double time) {
  std::vector<CodeTypingRegionModel> visible;
  for (const CodeTypingRegionModel& region : state.regions.codeTypingRegions) {
    if (holds(region.startTime, region.endTime, time)) visible.push_back(region);
  }
  return visible;
}

std::vector<AnnotationModel> visibleAnnotations(const RenderState& state, double time) {
  std::vector<AnnotationModel> visible;
  for (const AnnotationModel& annotation : state.regions.annotations) {
    if (holds(annotation.startTime, annotation.endTime, time)) visible.push_back(annotation);
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const AnnotationModel& a, const AnnotationModel& b) { return a.lane > b.lane; });
  return visible;
}

std::optional<std::string> recentKeystrokeText(const RenderState& state, double time) {
  const std::vector<KeystrokeEvent>& keys = state.recordedInput->keystrokes;
  if (!state.cursor.showKeystrokes || keys.empty() || !hasTimeBase(state)) return std::nullopt;
  std::string caption;
  bool any = false;
  bool lastWasText = false;
  for (const KeystrokeEvent& key : keys) {
    const double age = time - timelineTime(state, key.processTimeMs);
    if (!(age >= 0 && age < state.cursor.keystrokeDisplayDuration)) continue;
    const auto has = [&key](const char* modifier) {
      return std::find(key.activeModifiers.begin(), key.activeModifiers.end(), modifier) !=
             key.activeModifiers.end();
    };
    // Typed text reads as a word ("⇧Hello"); shortcuts and named keys stand apart, named as
    // the desktop names them ("Ctrl+Shift+K", "Super+E", "Enter").
    const bool text = !has("command") && !has("option") && !has("control") && isTypedText(key.character);
    if (any && !(text && lastWasText)) caption += ' ';
    any = true;
    lastWasText = text;
    if (text) {
      if (has("shift")) caption += "\u21E7";
      caption += key.character;
      continue;
    }
    std::string shortcut;
    for (const auto& [modifier, name] : {std::pair{"control", "Ctrl"}, std::pair{"option", "Alt"},
                                         std::pair{"shift", "Shift"}, std::pair{"command", "Super"}})
      if (has(modifier)) shortcut += std::string(shortcut.empty() ? "" : "+") + name;
    if (!key.character.empty())
      shortcut += (shortcut.empty() ? "" : "+") + keyName(key.character, has("control"));
    caption += shortcut;
  }
  if (!any) return std::nullopt;
  return caption;
}

// --- Captions ------------------------------------------------------------------------

const TranscriptSegment* transcriptSegmentAt(const RenderState& state, double time) {
  if (!state.transcript) return nullptr;
  return state.transcript->segmentAt(time * 1000.0);
}

std::optional<std::string> transcriptTextAt(const RenderState& state, double time) {
  const TranscriptSegment* segment = transcriptSegmentAt(state, time);
  if (!segment) return std::nullopt;
  return segment->text;
}

}  // namespace korvane::render
