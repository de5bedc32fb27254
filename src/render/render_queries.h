#pragma once

// What a RenderState shows at a time: the per-time queries that the preview,
// the export and the editor's own views share. Each is a pure function of the
// snapshot and its arguments, callable from any thread.
//
// Times are seconds on the recording's timeline. Queries over the recorded
// input answer their neutral value (opaque cursor, no clicks, no caption, no
// markers) while the telemetry's duration or the recording's duration is not
// positive.

#include <optional>
#include <string>
#include <vector>

#include "model/annotation.h"
#include "model/code_typing_region.h"
#include "model/geometry.h"
#include "model/keyframes.h"
#include "model/transcript.h"
#include "render/render_state.h"

namespace korvane::render {

// --- Trims and speed -----------------------------------------------------------

// True when a trim region holds the time (start <= time < end).
bool isTimeTrimmed(const RenderState& state, double time);
// The speed played at the time: that of the first speed region holding it,
// in list order, as SpeedRegionModel::playedSpeed() has it; 1 elsewhere.
double speedAt(const RenderState& state, double time);

// --- Screen zoom -----------------------------------------------------------------

// The screen transform track's value at the time; the rest transform when
// the track is empty.
AnimatableTransform screenTransformAt(const RenderState& state, double time);

// --- Camera ------------------------------------------------------------------------

struct CameraState {
  double x = 0.0;  // fractions of the free space inside the output frame
  double y = 0.0;
  double opacity = 1.0;
  double size = 1.0;  // multiplier of the webcam size
  friend bool operator==(const CameraState&, const CameraState&) = default;
};

// The webcam's place, opacity and size: eased (smoothstep) over the span of
// the camera position holding the time, from the state in force before it;
// held after a position has ended; the webcam settings before any.
CameraState cameraState(const RenderState& state, double time);
// The camera shape in force at a time.
std::string cameraEffectiveShape(const RenderState& state, double time);
// The camera frame at a time for a shorter side of `baseDim`, eased between
// shapes like cameraState.
SizeD cameraRectSize(const RenderState& state, double time, double baseDim);
// The camera frame for a shape ("square", "circle", "horizontal",
// "vertical", "original"; other texts count as square) whose shorter side is
// `baseDim`; "original" follows the webcam's natural size.
SizeD resolveShape(const RenderState& state, const std::string& shape, double baseDim);

// Half-extents of the part of the webcam frame that the webcam layer shows
// at the webcam zoom; the focus may move only within them.
struct WebcamFocusMargins {
  double x = 0.5;
  double y = 0.5;
  friend bool operator==(const WebcamFocusMargins&, const WebcamFocusMargins&) = default;
};
WebcamFocusMargins webcamFocusMargins(const RenderState& state);
// A focus value kept within the margins; the margin for NaN.
double clampedWebcamFocusX(const RenderState& state, double value);
double clampedWebcamFocusY(const RenderState& state, double value);
// A recording offset kept within half of what the crop zoom adds (nothing at
// a zoom of 1 or less); 0 for NaN.
double clampedRecordingOffsetX(const RenderState& state, double value);
double clampedRecordingOffsetY(const RenderState& state, double value);

// --- Cursor and clicks ---------------------------------------------------------------

// 1 while the pointer moves; it fades out 1 s after it stops (in gaps of 2 s
// or more) and back in during the 0.5 s before it moves again.
double cursorOpacity(const RenderState& state, double time);

struct ActiveClick {
  double nx = 0.0;  // position in the captured area, not clamped to 0…1
  double ny = 0.0;
  double fade = 0.0;  // 1 at the click, falling to 0 after fadeDuration
  friend bool operator==(const ActiveClick&, const ActiveClick&) = default;
};
// The enabled clicks made during the last `fadeDuration` seconds.
std::vector<ActiveClick> activeClicks(const RenderState& state, double time, double fadeDuration);

// The recorded clicks placed on the timeline and in the captured frame.
struct ClickMarker {
  double id = 0.0;    // the click's recorded time in milliseconds
  double time = 0.0;  // seconds on the timeline
  double nx = 0.0;
  double ny = 0.0;
  bool inBounds = false;  // nx and ny within 0…1
  bool isEnabled = true;
  friend bool operator==(const ClickMarker&, const ClickMarker&) = default;
};
// Every recorded click in recorded order, also those outside the video.
std::vector<ClickMarker> clickMarkers(const RenderState& state);
// Positions of the enabled clicks with from <= time <= to.
std::vector<PointD> clickPositions(const RenderState& state, double from, double to);

// --- Overlays ------------------------------------------------------------------------

// The code-typing regions holding the time, in list order.
std::vector<CodeTypingRegionModel> visibleCodeTypingRegions(const RenderState& state, double time);
// The annotations holding the time, highest lane first; list order within a
// lane.
std::vector<AnnotationModel> visibleAnnotations(const RenderState& state, double time);
// The keys pressed during the last keystrokeDisplayDuration seconds: typed text as words
// ("⇧Hello"), shortcuts and named keys as the desktop names them ("Ctrl+Shift+K", "Enter");
// nothing while keystrokes are not shown.
std::optional<std::string> recentKeystrokeText(const RenderState& state, double time);

// --- Captions ------------------------------------------------------------------------

// The first transcript segment, in list order, holding the time; null
// without a transcript. The segment lives as long as the snapshot.
const TranscriptSegment* transcriptSegmentAt(const RenderState& state, double time);
// That segment's text.
std::optional<std::string> transcriptTextAt(const RenderState& state, double time);

}  // namespace korvane::render
