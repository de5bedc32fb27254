#pragma once

// Scrolling a panel never edits on the way: within an area, a slider, spin box or combo box
// takes the mouse wheel only while it has the keyboard focus (a click or Tab gives it; the wheel
// does not). Over any other such control the wheel scrolls the scroll area around it.

class QWidget;

namespace korvane::ui {

// Guards every slider, spin box and combo box inside `area`, the ones made later too, for as
// long as `area` lives. Once per area.
void guardWheelEdits(QWidget* area);

}  // namespace korvane::ui
