#pragma once

#include <QString>

namespace korvane::screenshots {

// Shows the recording panel with its webcam preview, the camera menu, the area selection with
// a rectangle being dragged, the window picker over a window and the teleprompter, on a
// painted desktop, and writes a picture of each as `out`/<view>.png ("recording-panel",
// "recording-camera-menu", "area-selection", "window-picker", "teleprompter").
void shootRecordingControls(const QString& out);

}  // namespace korvane::screenshots
