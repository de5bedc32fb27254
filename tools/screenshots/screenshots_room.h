#pragma once

#include <filesystem>
#include <functional>

#include "ui/editorwindow/editor_window_controller.h"

class QWidget;

namespace korvane::screenshots {

// Records a LiveKit room of three on the scripted room client through the room dialog and
// opens the finished recording in the editor, handing `shoot` the dialog's form after a
// refused address ("room-dialog-connect"), after a token the server refused
// ("room-dialog-refused"), the dialog while recording ("room-dialog-recording")
// and the editor on the room recording ("room-recording-editor"). The recording is made in
// `folder`.
void shootRoomRecording(const std::filesystem::path& folder,
                        const ui::EditorWindowController::Options& options,
                        const std::function<void(QWidget*, const char*)>& shoot);

}  // namespace korvane::screenshots
