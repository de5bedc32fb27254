#include "ui/inspector/inspector_details.h"

#include "ui/inspector/annotation_inspector.h"
#include "ui/inspector/camera_inspector.h"
#include "ui/inspector/code_typing_inspector.h"

namespace korvane::ui::inspector {

void installInspectorDetails(ContentViewParts& parts, ImageChooser chooseImage) {
  parts.inspectorDetails[InspectorSelection::Kind::annotation] =
      [chooseImage](EditorState& state, const Uuid& id, QWidget* parent) -> QWidget* {
    return new AnnotationInspectorDetail(state, id, chooseImage, parent);
  };
  parts.inspectorDetails[InspectorSelection::Kind::codeTyping] = [](EditorState& state, const Uuid& id,
                                                                    QWidget* parent) -> QWidget* {
    return new CodeTypingInspectorDetail(state, id, parent);
  };
  parts.inspectorDetails[InspectorSelection::Kind::camera] = [chooseImage](EditorState& state, const Uuid&,
                                                                           QWidget* parent) -> QWidget* {
    return new CameraInspectorDetail(state, chooseImage, parent);
  };
}

}  // namespace korvane::ui::inspector
