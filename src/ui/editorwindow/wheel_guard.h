#pragma once

// Scrolling a panel never edits on the way: within an area, a slider, spin box or combo box
// takes the mouse wheel only while it has the keyboard focus (a click or Tab gives it; the wheel
// does not). Over any other such control the wheel scrolls the scroll area around it.
//
// The wheel turns in notches, each an edit of its own; a run of them on one control is told as
// one, as the presses and releases of a drag tell a drag.

#include <functional>

class QWidget;

namespace korvane::ui {

// Guards every slider, spin box and combo box inside `area`, the ones made later too, for as
// long as `area` lives. Once per area.
void guardWheelEdits(QWidget* area);

// How long the wheel rests before its run ends.
inline constexpr int kWheelRunPauseMs = 600;

// Calls `begin` before the first wheel step that a focused slider, spin box or combo box inside
// `area` takes, and `end` when that run ends: after kWheelRunPauseMs without a step, when the
// control loses the focus or goes, when the wheel turns another control, or when `area` goes.
// Once per area.
void reportWheelRuns(QWidget* area, std::function<void()> begin, std::function<void()> end);

}  // namespace korvane::ui
