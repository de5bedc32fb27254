#pragma once

// What the Settings tab's sections are built with: the rows of the editor
// window's inspector, each bound to one setting, added to the current
// section, remembered under the setting's name and shown again (refreshed)
// whenever the editor state changes. Rows that only make sense in some
// states (the gradient's colours while the background is a gradient) are
// hidden, not rebuilt, so that a drag in progress never loses its row.

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "editor/editor_state.h"
#include "ui/editorwindow/inspector_rows.h"
#include "ui/inspector/image_annotation_controls.h"

class QPushButton;
class QVBoxLayout;

namespace korvane {
class BackgroundFavoritesStore;
}

namespace korvane::ui::inspector {

// What the sections need besides the editor state.
struct SettingsContext {
  // Asks for a picture (custom wallpaper, the camera's background image).
  ImageChooser chooseImage;
  // The background favourites; none leaves their section out.
  BackgroundFavoritesStore* favorites = nullptr;
};

class SectionBuilder {
 public:
  SectionBuilder(EditorState& state, const SettingsContext& context, QWidget* body, QVBoxLayout* layout);

  EditorState& state;
  const SettingsContext& context;
  QWidget* body;

  // Starts a new section below the ones built so far; rows go into it.
  InspectorSection* section(const QString& title);
  InspectorSection* current() const { return section_; }

  // Adds `row` to the current section. `setting` (a property's name) tags the
  // row's control so that it can be found; `refresh` shows the state again.
  template <class Row>
  Row* add(Row* row, const char* setting = nullptr, std::function<void()> refresh = {}) {
    section_->addRow(row);
    if (setting) tag(row, setting);
    if (refresh) onRefresh(std::move(refresh));
    return row;
  }

  SettingsRow* slider(const QString& label, Binding<double> value, double minimum, double maximum,
                      const QString& format, const QString& suffix, double multiplier, const char* setting);
  ScrubRow* scrub(const QString& label, Binding<double> value, double minimum, double maximum,
                  const QString& format, const QString& suffix, double step, const char* setting);
  ToggleRow* toggle(const QString& label, Binding<bool> value, const char* setting);
  ColorRow* color(const QString& label, Binding<Color> value, const char* setting);
  // A labelled picker of `titles`: segments for up to four, else a menu.
  // `choose` gets the index the user picked; each refresh shows `current()`
  // (-1: none of them).
  QWidget* choice(const QString& label, const QStringList& titles, std::function<int()> current,
                  std::function<void(int)> choose, const char* setting);
  // A labelled line of text that each refresh sets.
  QWidget* info(const QString& label, std::function<QString()> text);
  // A button in a row of its own, under the label column.
  QPushButton* button(const QString& text, std::function<void()> clicked, const char* setting = nullptr);

  // Hides `row` while `shown()` is false.
  void showWhen(QWidget* row, std::function<bool()> shown);
  void onRefresh(std::function<void()> refresh) { refreshers.push_back(std::move(refresh)); }
  void tag(QWidget* control, const char* setting);

  // A detail editor of its own (an annotation's, a code-typing region's) in place of sections:
  // put below what was built, and kept as `detail`.
  void addDetail(QWidget* editor);

  std::vector<std::function<void()>> refreshers;
  std::map<QString, QPointer<QWidget>> controls;
  QWidget* detail = nullptr;

 private:
  QVBoxLayout* layout_;
  InspectorSection* section_ = nullptr;
};

// The sections of each selection (settings_sections.cpp, region_sections.cpp).
void buildCanvasSections(SectionBuilder& b);
void buildRecordingSections(SectionBuilder& b);
void buildCameraSections(SectionBuilder& b);
void buildAudioChannelSections(SectionBuilder& b, bool microphone);
// The ducking of `track`: whether it is lowered under another track, which, and how.
void buildDucking(SectionBuilder& b, const AudioTrackRef& track, std::function<std::optional<AutoDuck>()> get,
                  std::function<void(std::optional<AutoDuck>)> set, const char* setting);
// False when the selection names no region that is there.
bool buildRegionSections(SectionBuilder& b, const InspectorSelection& selection);

}  // namespace korvane::ui::inspector
