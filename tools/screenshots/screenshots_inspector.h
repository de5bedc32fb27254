#pragma once

// The screenshot tour's views of the inspectors: the annotation and
// code-typing inspectors hosted by the editor window, the image controls,
// the key-combination editors and the camera's filter.

#include <functional>

#include "ui/editorwindow/view_parts.h"

class QWidget;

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

// The inspector's tabs and the Settings tab's sections of each selection,
// at the size a new editor window opens with: the window is resized to it
// and back.
void shootInspectorTabs(EditorState& state, QWidget* window,
                        const std::function<void(const char* view)>& shoot);

// The names of the views shootInspectorTabs writes, in order.
extern const char* const kInspectorTabViews[];
extern const int kInspectorTabViewCount;

}  // namespace korvane::screenshots
