#pragma once

// The Settings tab of the inspector: the sections of what is selected. With
// nothing (or the background) selected, the canvas: background and its
// favourites, frame, captions and audio levels; the screen recording, the
// camera or an audio channel show their own settings; a region shows its
// span and fields; an annotation or a code-typing region its own inspector.
// Sections are built when the selection changes and follow every other
// change of the editor state (an undo, an edit made in another view).

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "editor/editor_state.h"
#include "ui/inspector/settings_builder.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace korvane::ui::inspector {

class SettingsView : public QWidget {
  Q_OBJECT

 public:
  SettingsView(EditorState& state, SettingsContext context, QWidget* parent = nullptr);

  // The title over the sections ("Canvas", "Zoom", ...).
  QString title() const;
  // The titles of the sections shown, top to bottom.
  QStringList sectionTitles() const;
  // The control of a setting or field by its name ("backgroundPadding",
  // "zoomScale"); null when the selection shows none.
  QWidget* control(const QString& setting) const;
  // The annotation's or code-typing region's inspector while one is selected.
  QWidget* detail() const { return detail_; }
  QScrollArea* scrollArea() const { return scroll_; }

 private:
  void rebuild();
  void refresh();

  EditorState& state_;
  SettingsContext context_;
  QLabel* title_;
  QScrollArea* scroll_;
  QPointer<QWidget> body_;
  QPointer<QWidget> detail_;
  std::vector<std::function<void()>> refreshers_;
};

}  // namespace korvane::ui::inspector
