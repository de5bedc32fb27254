// What is visible at a time: trims and speed, the screen transform, the
// camera, the cursor's idle fade, click effects, visible regions, the
// keystroke caption, camera shapes and the clamped webcam and recording
// values. Each is the render query of the same name (render/render_queries.h)
// asked of the current render snapshot, so the editor's views, the preview
// and the export share one implementation.

#include "editor/editor_state.h"

namespace korvane {

bool EditorState::isTimeTrimmed(double time) const {
  return render::isTimeTrimmed(*makeRenderState(), time);
}

double EditorState::speedAt(double time) const {
  return render::speedAt(*makeRenderState(), time);
}

AnimatableTransform EditorState::currentScreenTransform() const {
  return render::screenTransformAt(*makeRenderState(), clock_.currentTime());
}

EditorState::CameraState EditorState::cameraState(double time) const {
  return render::cameraState(*makeRenderState(), time);
}

std::string EditorState::cameraEffectiveShape(double time) const {
  return render::cameraEffectiveShape(*makeRenderState(), time);
}

SizeD EditorState::cameraRectSize(double time, double baseDim) const {
  return render::cameraRectSize(*makeRenderState(), time, baseDim);
}

SizeD EditorState::resolveShape(const std::string& shape, double baseDim) const {
  return render::resolveShape(*makeRenderState(), shape, baseDim);
}

double EditorState::clampedWebcamFocusX(double value) const {
  return render::clampedWebcamFocusX(*makeRenderState(), value);
}

double EditorState::clampedWebcamFocusY(double value) const {
  return render::clampedWebcamFocusY(*makeRenderState(), value);
}

double EditorState::clampedRecordingOffsetX(double value) const {
  return render::clampedRecordingOffsetX(*makeRenderState(), value);
}

double EditorState::clampedRecordingOffsetY(double value) const {
  return render::clampedRecordingOffsetY(*makeRenderState(), value);
}

double EditorState::cursorOpacity(double time) const {
  return render::cursorOpacity(*makeRenderState(), time);
}

std::vector<EditorState::ActiveClick> EditorState::activeClicks(double time, double fadeDuration) const {
  return render::activeClicks(*makeRenderState(), time, fadeDuration);
}

std::vector<CodeTypingRegionModel> EditorState::visibleCodeTypingRegions() const {
  return render::visibleCodeTypingRegions(*makeRenderState(), clock_.currentTime());
}

std::vector<AnnotationModel> EditorState::visibleAnnotations() const {
  return render::visibleAnnotations(*makeRenderState(), clock_.currentTime());
}

std::optional<std::string> EditorState::recentKeystrokeText(double time) const {
  return render::recentKeystrokeText(*makeRenderState(), time);
}

}  // namespace korvane
