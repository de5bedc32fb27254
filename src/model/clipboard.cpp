#include "model/clipboard.h"

namespace korvane {

void applyProperties(ZoomRegionModel& target, const ZoomRegionModel& source) {
  target.zoomScale = source.zoomScale;
  target.focusX = source.focusX;
  target.focusY = source.focusY;
  target.transitionIn = source.transitionIn;
  target.transitionOut = source.transitionOut;
  target.instantTransition = source.instantTransition;
}

void applyProperties(SpeedRegionModel& target, const SpeedRegionModel& source) {
  target.speed = source.speed;
}

void applyProperties(CameraPositionModel& target, const CameraPositionModel& source) {
  if (&target == &source) return;
  target.positionX = source.positionX;
  target.positionY = source.positionY;
  target.opacity = source.opacity;
  target.size = source.size;
  target.shape = source.shape;
}

void applyProperties(AnnotationModel& target, const AnnotationModel& source) {
  target.applyProperties(source);
}

void applyProperties(CodeTypingRegionModel& target, const CodeTypingRegionModel& source) {
  target.applyProperties(source);
}

}  // namespace korvane
