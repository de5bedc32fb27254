#pragma once

#include <functional>

class QWidget;

namespace korvane {
class EditorState;
}

namespace korvane::screenshots {

// Opens the narration sheet over `window` and hands it to `shoot` as "narration-gate" (the
// download's consent), "narration-download" (a download under way), "narration-form" (a saved
// voice not yet encoded) and "narration-progress" (a run in its third of five chunks), on
// sample stand-ins of the models, the voices and the engine.
void shootNarrationSheet(EditorState& state, QWidget* window,
                         const std::function<void(QWidget*, const char*)>& shoot);

}  // namespace korvane::screenshots
