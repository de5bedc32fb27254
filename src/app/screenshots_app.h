#pragma once

#include <functional>

class QWidget;

namespace korvane::app {

// Shows the application's own windows one after another (welcome, settings, about, import
// report) and hands each to `shoot` with its view name.
void shootApplicationWindows(const std::function<void(QWidget*, const char*)>& shoot);

}  // namespace korvane::app
