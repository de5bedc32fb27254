#include "ui/editorwindow/editor_view_state.h"

namespace korvane::ui {

namespace {

template <class T>
bool store(T& slot, T value) {
  if (slot == value) return false;
  slot = value;
  return true;
}

}  // namespace

void EditorViewState::setTimelineZoom(double zoom) {
  if (store(timelineZoom_, zoom)) emit timelineZoomChanged(zoom);
}

void EditorViewState::setTimelineScrollX(int x) {
  if (store(timelineScrollX_, x)) emit timelineScrollXChanged(x);
}

void EditorViewState::setShowInspector(bool show) {
  if (store(showInspector_, show)) emit showInspectorChanged(show);
}

void EditorViewState::setInspectorTab(InspectorTab tab) {
  if (store(inspectorTab_, tab)) emit inspectorTabChanged(tab);
}

void EditorViewState::setPreviewExpanded(bool expanded) {
  if (store(previewExpanded_, expanded)) emit previewExpandedChanged(expanded);
}

void EditorViewState::addNotice(const QString& notice) {
  if (notice.trimmed().isEmpty() || notices_.contains(notice)) return;
  notices_.append(notice);
  emit noticesChanged();
}

void EditorViewState::dismissNotice(const QString& notice) {
  if (notices_.removeAll(notice) > 0) emit noticesChanged();
}

}  // namespace korvane::ui
