#pragma once

// The inspector column of the editor window: a tab bar (Project, Settings,
// History) over the tab's page. The tab is the window's (EditorViewState):
// a new window opens on Settings, an inspector made anew shows the tab last
// chosen, and "Version History…" of the main menu brings the History tab
// forward.

#include <QWidget>

#include "editor/editor_state.h"
#include "ui/editorwindow/editor_view_state.h"
#include "ui/editorwindow/view_parts.h"
#include "ui/inspector/settings_builder.h"

class QStackedWidget;

namespace korvane::ui::inspector {

class HistoryView;
class ProjectView;
class SegmentedPicker;
class SettingsView;

class InspectorPanel : public QWidget {
  Q_OBJECT

 public:
  using Tab = InspectorTab;

  InspectorPanel(EditorState& state, EditorViewState& view, SettingsContext context,
                 QWidget* parent = nullptr);

  Tab currentTab() const { return tab_; }
  void setCurrentTab(Tab tab);

  SegmentedPicker* tabBar() const { return tabs_; }
  ProjectView* projectView() const { return project_; }
  SettingsView* settingsView() const { return settings_; }
  HistoryView* historyView() const { return history_; }

 private:
  EditorState& state_;
  EditorViewState& view_;
  SegmentedPicker* tabs_;
  QStackedWidget* pages_;
  ProjectView* project_;
  SettingsView* settings_;
  HistoryView* history_;
  Tab tab_ = Tab::settings;
};

// Makes the editor window show this inspector (with its detail editors for
// the window's own fallback); pictures are chosen with `chooseImage`, and
// the background favourites are the user's own.
void installInspectorPanel(ContentViewParts& parts, ImageChooser chooseImage = imageFileDialog());

}  // namespace korvane::ui::inspector
