#pragma once

// The camera's inspector: the webcam filter (a menu of the five filters, the
// picture behind the person for the image background, and how far the copy
// being filtered has come, or why it failed). Each choice is one undo step;
// the editor starts, cancels and reports the filtering itself.

#include "editor/editor_state.h"
#include "ui/inspector/detail_view.h"
#include "ui/inspector/image_annotation_controls.h"

namespace korvane::ui::inspector {

class CameraInspectorDetail : public DetailView {
  Q_OBJECT

 public:
  CameraInspectorDetail(EditorState& state, ImageChooser chooseImage, QWidget* parent = nullptr);

  // The filter menu's titles, in the order of the filters.
  static QStringList filterTitles();
  // The status line: the share done while filtering, the failure's text, or
  // nothing when the copy is ready.
  static QString statusText(const WebcamFilterStatus& status);

  void chooseFilter(CameraFilter filter);
  // Asks for the background picture and takes it, unless cancelled.
  void chooseBackgroundImage();

 protected:
  std::optional<std::string> shape() const override;
  void build(QWidget* content) override;

 private:
  EditorState& state_;
  ImageChooser chooseImage_;
};

}  // namespace korvane::ui::inspector
