#pragma once

// The inspector of one annotation: its parent layer and type, the rows of its
// type (text and border, blur, highlight colour, image controls, stroke and
// fill, corner radius, key-combination keys and style, spotlight colours,
// arrow end), its size and fades, its time span and its deletion. Every
// control reads and writes the annotation by its id; once the annotation is
// gone the view shows nothing and its controls write nothing.

#include "ui/inspector/detail_view.h"
#include "ui/inspector/image_annotation_controls.h"
#include "ui/inspector/item_binding.h"
#include "ui/inspector/key_combo_editors.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane::ui {
class InspectorSection;
}

namespace korvane::ui::inspector {

class AnnotationInspectorDetail : public DetailView {
  Q_OBJECT

 public:
  AnnotationInspectorDetail(EditorState& state, const Uuid& annotationID, ImageChooser chooseImage = {},
                            QWidget* parent = nullptr);

  // The menu titles of the nine annotation types, in their order.
  static QStringList typeTitles();

  // Moves the annotation to the layer `parent` (one edit), keeping it where it
  // is on screen while the preview has laid out.
  void setParentLayer(LayerParent parent);
  // Removes the annotation and clears the selection, as one undo step. Runs
  // after the current event, since the inspector that runs it goes away.
  void deleteAnnotation();

  InspectorSection* section() const { return section_; }
  ImageAnnotationControls* imageControls() const { return image_; }
  KeyComboKeysEditor* keysEditor() const { return keys_; }
  KeyComboColorsEditor* colorsEditor() const { return colors_; }

 protected:
  std::optional<std::string> shape() const override;
  void build(QWidget* content) override;

 private:
  AnnotationBinding item_;
  ImageChooser chooseImage_;
  QPointer<InspectorSection> section_;
  QPointer<ImageAnnotationControls> image_;
  QPointer<KeyComboKeysEditor> keys_;
  QPointer<KeyComboColorsEditor> colors_;
};

}  // namespace korvane::ui::inspector
