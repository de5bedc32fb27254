#pragma once

// The inspector of one code-typing region, in six sections: Code (parent
// layer, source text, language, theme), Appearance, Typing (with the typing
// duration of its schedule), Position & Size, Fade and Actions. Every control
// reads and writes the region by its id; the editor rebuilds the region's
// typing schedule when its source, language, speed, burst, typos or hold
// change. Once the region is gone the view shows nothing and writes nothing.

#include "ui/inspector/detail_view.h"
#include "ui/inspector/item_binding.h"

namespace korvane::ui {
class InspectorSection;
}

namespace korvane::ui::inspector {

class CodeTypingInspectorDetail : public DetailView {
  Q_OBJECT

 public:
  CodeTypingInspectorDetail(EditorState& state, const Uuid& regionID, QWidget* parent = nullptr);

  // The theme menu's titles, in the order of the themes.
  static QStringList themeTitles();
  // The help text under the typing rows.
  static QString helpText();

  void setParentLayer(LayerParent parent);
  // Removes the region and clears the selection, as one undo step, after the
  // current event.
  void deleteRegion();

  std::vector<InspectorSection*> sections() const;

 protected:
  std::optional<std::string> shape() const override;
  void build(QWidget* content) override;

 private:
  CodeTypingBinding item_;
  std::vector<QPointer<InspectorSection>> sections_;
};

}  // namespace korvane::ui::inspector
