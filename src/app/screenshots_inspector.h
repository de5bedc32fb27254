#pragma once

// The screenshot tour's views of the inspectors: the annotation and
// code-typing inspectors hosted by the editor window, the image controls,
// the key-combination editors and the camera's filter.

#include <functional>

#include "ui/editorwindow/view_parts.h"

namespace korvane {
class EditorState;
}

namespace korvane::screenshots {

// Registers the inspectors with the window the tour opens; the image chooser
// answers nothing.
void addInspectorParts(ui::ContentViewParts& parts);

// Selects the items whose inspectors the views show and has `shoot` grab
// each view by its name.
void shootInspectorViews(EditorState& state, const std::function<void(const char* view)>& shoot);

}  // namespace korvane::screenshots
