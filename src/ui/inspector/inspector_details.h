#pragma once

// Plugs the annotation and code-typing inspectors into the editor window's
// inspector panel.

#include "ui/editorwindow/view_parts.h"
#include "ui/inspector/image_annotation_controls.h"

namespace korvane::ui::inspector {

// Registers both inspectors as the panel's detail editors; image annotations
// choose their picture with `chooseImage` (an open panel when not given).
void installInspectorDetails(ContentViewParts& parts, ImageChooser chooseImage = imageFileDialog());

}  // namespace korvane::ui::inspector
