#pragma once

// The screenshot tour's views of the timeline's lanes.

#include <functional>

class QWidget;

namespace korvane {
class EditorState;
}

namespace korvane::ui {
class EditorViewState;
}

namespace korvane::screenshots {

// Shows the sample project's timeline tall and zoomed in and calls
// `shoot` with "timeline-lanes" (music with fades selected, camera, zoom,
// speed and trim lanes) and "timeline-annotations" (the annotation rows and
// the code-typing lane, an annotation selected) and "timeline-annotation-menu" (the menu of
// annotation types); leaves the window as it was.
void tourTimelineLanes(EditorState& state, ui::EditorViewState& view, QWidget* window,
                       const std::function<void(const char*)>& shoot);

}  // namespace korvane::screenshots
