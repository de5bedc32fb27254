#pragma once

class QApplication;

namespace korvane::ui {

// The application's look: the Fusion style with a dark palette.
void applyDarkTheme(QApplication& app);

}  // namespace korvane::ui
