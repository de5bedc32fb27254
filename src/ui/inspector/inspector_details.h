#pragma once

// Plugs the annotation, code-typing and camera inspectors into the editor
// window's inspector panel.

#include "ui/editorwindow/view_parts.h"
#include "ui/inspector/image_annotation_controls.h"

namespace korvane::ui::inspector {

// Registers the inspectors as the panel's detail editors; image annotations
// and the webcam's image background choose their picture with `chooseImage`
// (an open panel when not given).
void installInspectorDetails(ContentViewParts& parts, ImageChooser chooseImage = imageFileDialog());

}  // namespace korvane::ui::inspector
