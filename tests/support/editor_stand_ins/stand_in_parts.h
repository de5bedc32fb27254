#pragma once

// Plain views for the places of the editor window that a test leaves to others: the frame (the
// screen recording's picture at the playhead, FrameStandIn), the timeline (a row of spans per kind,
// TimelineStandIn) and the inspector (the window's own canvas rows and detail editors,
// InspectorPanelView). The program's own views are in ui/preview, ui/timeline and ui/inspector.

#include "support/editor_stand_ins/frame_stand_in.h"
#include "support/editor_stand_ins/inspector_panel_view.h"
#include "support/editor_stand_ins/timeline_stand_in.h"
#include "ui/editorwindow/view_parts.h"

namespace korvane::test {

// `parts` with a stand-in in each place it leaves empty.
inline ui::ContentViewParts withStandIns(ui::ContentViewParts parts) {
  if (!parts.frameView)
    parts.frameView = [](EditorState& state, QWidget* parent) -> ui::FrameView* {
      return new ui::FrameStandIn(state, parent);
    };
  if (!parts.timeline)
    parts.timeline = [](EditorState& state, ui::EditorViewState&, QWidget* parent) -> QWidget* {
      return new ui::TimelineStandIn(state, parent);
    };
  if (!parts.inspector)
    parts.inspector = [details = parts.inspectorDetails](EditorState& state, ui::EditorViewState&,
                                                         QWidget* parent) -> QWidget* {
      auto* panel = new ui::InspectorPanelView(state, details);
      if (parent) panel->setParent(parent);
      return panel;
    };
  return parts;
}

}  // namespace korvane::test
