#pragma once

// The views and services the program's editor windows are built with: the live preview,
// the timeline, the inspectors, the export sheet and the desktop's file dialog for
// pictures. The program and the screenshot tour share them.

#include "editor/editor_services.h"
#include "ui/editorwindow/view_parts.h"

namespace korvane::app {

ui::ContentViewParts standardEditorParts();
// The editor's services with the desktop's picture chooser and the click and key sounds of
// playback, played on one PulseAudio stream of the process (the default server), which
// connects at the first sound.
EditorServices standardEditorServices();

}  // namespace korvane::app
