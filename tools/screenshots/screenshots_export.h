#pragma once

#include <functional>

class QWidget;

namespace korvane {
class EditorState;
}

namespace korvane::screenshots {

// Opens the export sheet over `window` and hands it to `shoot` as
// "export-sheet" (a GIF with the project's trims), then after a Final Cut
// Pro XML export into a temporary folder as "export-complete".
void shootExportSheet(EditorState& state, QWidget* window,
                      const std::function<void(QWidget*, const char*)>& shoot);

}  // namespace korvane::screenshots
