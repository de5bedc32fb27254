#pragma once

#include <functional>

class QString;
class QWidget;

namespace korvane::app {

// Shows the application's own windows one after another (welcome, settings, about, import
// report) and hands each to `shoot` with its view name.
void shootApplicationWindows(const std::function<void(QWidget*, const char*)>& shoot);

// The recording panel as the application shows it with no editor open, its menu button's menu
// and the recent projects open: "recording-panel-menu.png" in `out`.
void shootPanelMenu(const QString& out);

}  // namespace korvane::app
