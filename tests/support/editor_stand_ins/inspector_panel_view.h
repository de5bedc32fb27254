#pragma once

// The inspector column: what the current selection edits. A detail editor
// registered for the selection's kind (the annotation and code-typing
// inspectors) is hosted when such an item is selected; otherwise the panel
// shows the canvas's rows.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/editorwindow/view_parts.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace korvane::ui {

class InspectorPanelView : public QWidget {
  Q_OBJECT

 public:
  InspectorPanelView(EditorState& state, std::map<InspectorSelection::Kind, DetailFactory> details,
                     QWidget* parent = nullptr);

  // The title over the rows ("Annotation", "Canvas", ...).
  QString title() const;
  // The hosted detail editor, when one is registered for the selection.
  QWidget* detail() const { return detail_; }

 private:
  void rebuild();
  void refreshRows();
  void buildCanvasRows();

  EditorState& state_;
  std::map<InspectorSelection::Kind, DetailFactory> details_;
  QLabel* title_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  QPointer<QWidget> detail_;
  std::vector<std::function<void()>> refreshers_;
};

}  // namespace korvane::ui
