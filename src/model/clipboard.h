#pragma once

#include <variant>

#include "model/annotation.h"
#include "model/code_typing_region.h"
#include "model/regions.h"

namespace korvane {

// The content of the editor's own clipboard for timeline elements: a complete
// copy of one element (id and times included), made when it was copied. Later
// edits or the deletion of the element do not change it. Trim, gain and music
// regions cannot be copied.
struct TimelineClipboardItem {
  // In the order of the alternatives of Element.
  enum class Kind { zoomRegion, speedRegion, cameraPosition, annotation, codeTyping };

  using Element = std::variant<ZoomRegionModel, SpeedRegionModel, CameraPositionModel, AnnotationModel,
                               CodeTypingRegionModel>;

  Kind kind() const { return static_cast<Kind>(element.index()); }

  // The carried element when it is of type T, else null.
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&element);
  }

  Element element;

  friend bool operator==(const TimelineClipboardItem&, const TimelineClipboardItem&) = default;
};

// Property transfer: copies the look of `source` onto `target` of the same
// kind and leaves the target's placement (id, times and, for annotations and
// code-typing regions, its place in the frame) alone. Nothing is checked or
// clamped.
//   zoom region: zoomScale, focusX, focusY, transitionIn, transitionOut, instantTransition
//   speed region: speed
//   camera position: positionX, positionY, opacity, size, shape
//   annotation, code-typing region: their applyProperties
void applyProperties(ZoomRegionModel& target, const ZoomRegionModel& source);
void applyProperties(SpeedRegionModel& target, const SpeedRegionModel& source);
void applyProperties(CameraPositionModel& target, const CameraPositionModel& source);
void applyProperties(AnnotationModel& target, const AnnotationModel& source);
void applyProperties(CodeTypingRegionModel& target, const CodeTypingRegionModel& source);

}  // namespace korvane
