#pragma once

#include <functional>

class QWidget;

namespace korvane {
class EditorState;
}

namespace korvane::screenshots {

// The transcript's views over `window`: the microphone's inspector with a transcript
// ("inspector-transcript") and while one is made ("inspector-transcribing"), the sheet that
// edits it ("transcript-sheet") and the sheet without one ("transcript-sheet-empty"). The
// editor's transcript is the sample's again afterwards.
void shootTranscript(EditorState& state, QWidget* window,
                     const std::function<void(QWidget*, const char*)>& shoot);

}  // namespace korvane::screenshots
