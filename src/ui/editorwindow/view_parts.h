#pragma once

// The views that the editor window hosts but other parts of the program
// provide: the export and narration sheets, the timeline, the inspector (or
// only its detail editors) and the view that shows the composed frame. Each is made on
// demand; an empty factory leaves the place empty (or, for a sheet, disables
// its button).

#include <functional>
#include <map>

#include "editor/inspector_selection.h"

class QDialog;
class QWidget;

namespace korvane {
class EditorState;
}

namespace korvane::ui {

class EditorViewState;
class FrameView;

using SheetFactory = std::function<QDialog*(EditorState& state, QWidget* parent)>;
using PanelFactory = std::function<QWidget*(EditorState& state, EditorViewState& view, QWidget* parent)>;
// An inspector detail for the selected item `id`.
using DetailFactory = std::function<QWidget*(EditorState& state, const Uuid& id, QWidget* parent)>;
using FrameViewFactory = std::function<FrameView*(EditorState& state, QWidget* parent)>;

struct ContentViewParts {
  SheetFactory exportSheet;
  SheetFactory narrationSheet;
  PanelFactory timeline;
  // The whole inspector column.
  PanelFactory inspector;
  // The detail editors of the kinds that have one, for an inspector that hosts them.
  std::map<InspectorSelection::Kind, DetailFactory> inspectorDetails;
  FrameViewFactory frameView;
};

}  // namespace korvane::ui
