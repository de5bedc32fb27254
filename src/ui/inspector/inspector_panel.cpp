#include "ui/inspector/inspector_panel.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "editor/background_favorites.h"
#include "ui/editorwindow/wheel_guard.h"
#include "ui/inspector/history_view.h"
#include "ui/inspector/inspector_details.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/project_view.h"
#include "ui/inspector/settings_view.h"

namespace korvane::ui::inspector {

InspectorPanel::InspectorPanel(EditorState& state, EditorViewState& view, SettingsContext context,
                               QWidget* parent)
    : QWidget(parent), state_(state), view_(view) {
  setObjectName("inspector");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(8);
  tabs_ = new SegmentedPicker({"Project", "Settings", "History"}, this);
  tabs_->setObjectName("inspectorTabs");
  layout->addWidget(tabs_);
  pages_ = new QStackedWidget(this);
  project_ = new ProjectView(state_, pages_);
  settings_ = new SettingsView(state_, std::move(context), pages_);
  history_ = new HistoryView(state_, pages_);
  pages_->addWidget(project_);
  pages_->addWidget(settings_);
  pages_->addWidget(history_);
  layout->addWidget(pages_, 1);

  // The wheel scrolls the pages; it edits only the control that was clicked first, and a run of
  // it is one undo step.
  guardWheelEdits(this);
  const QPointer<EditorState> edited(&state_);
  reportWheelRuns(
      this,
      [edited] {
        if (edited) edited->beginEditRun();
      },
      [edited] {
        if (edited) edited->endEditRun();
      });

  connect(tabs_, &SegmentedPicker::activated, this, [this](int i) { setCurrentTab(static_cast<Tab>(i)); });
  connect(&view_, &EditorViewState::inspectorTabChanged, this, &InspectorPanel::setCurrentTab);
  setCurrentTab(view_.inspectorTab());
}

void InspectorPanel::setCurrentTab(Tab tab) {
  tab_ = tab;
  tabs_->setCurrentIndex(int(tab));
  pages_->setCurrentIndex(int(tab));
  view_.setInspectorTab(tab);
}

void installInspectorPanel(ContentViewParts& parts, ImageChooser chooseImage) {
  installInspectorDetails(parts, chooseImage);
  parts.inspector = [chooseImage](EditorState& state, EditorViewState& view, QWidget* parent) -> QWidget* {
    SettingsContext context;
    context.chooseImage = chooseImage;
    context.favorites = &BackgroundFavoritesStore::shared();
    return new InspectorPanel(state, view, std::move(context), parent);
  };
}

}  // namespace korvane::ui::inspector
