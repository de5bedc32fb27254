#pragma once

// The link between an inspector's rows and one item of the editor state,
// addressed by id. Reads take the item as it stands (or a fixed fallback once
// it is gone); writes go through the editor's item edits, so each is one undo
// step, a slider or scrub drag joins its writes into one, and a write to an
// item that is gone does nothing.

#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "model/annotation.h"
#include "model/code_typing_region.h"
#include "model/color.h"
#include "model/geometry.h"
#include "ui/editorwindow/inspector_rows.h"

namespace korvane::ui::inspector {

namespace detail {
inline const std::vector<AnnotationModel>& itemsOf(const EditorState& s, const AnnotationModel*) {
  return s.annotations();
}
inline const std::vector<CodeTypingRegionModel>& itemsOf(const EditorState& s, const CodeTypingRegionModel*) {
  return s.codeTypingRegions();
}
inline bool editItem(EditorState& s, const Uuid& id, const std::string& name,
                     const std::function<void(AnnotationModel&)>& change, const std::string& key) {
  return s.editAnnotation(id, name, change, key);
}
inline bool editItem(EditorState& s, const Uuid& id, const std::string& name,
                     const std::function<void(CodeTypingRegionModel&)>& change, const std::string& key) {
  return s.editCodeTypingRegion(id, name, change, key);
}
inline void removeItem(EditorState& s, const Uuid& id, const AnnotationModel*) {
  s.removeAnnotation(id);
}
inline void removeItem(EditorState& s, const Uuid& id, const CodeTypingRegionModel*) {
  s.removeCodeTypingRegion(id);
}
}  // namespace detail

template <class Model>
class ItemBinding {
 public:
  using Change = std::function<void(Model&)>;

  ItemBinding(EditorState& state, const Uuid& id, std::string editName)
      : state_(&state), id_(id), editName_(std::move(editName)) {}

  EditorState* state() const { return state_.data(); }
  const Uuid& id() const { return id_; }

  // The item as it stands; nothing once it is gone.
  std::optional<Model> current() const {
    if (!state_) return std::nullopt;
    for (const Model& m : detail::itemsOf(*state_, static_cast<const Model*>(nullptr)))
      if (m.id == id_) return m;
    return std::nullopt;
  }

  template <class T>
  T read(T Model::*field, T fallback) const {
    std::optional<Model> m = current();
    return m ? (*m).*field : fallback;
  }

  // One edit of the item; false when it is gone (nothing is written).
  bool write(const Change& change, const std::string& mergeKey = {}) const {
    return state_ && detail::editItem(*state_, id_, editName_, change, mergeKey);
  }

  // Removes the item and clears the selection, as the one undo step
  // `editName`. Runs after the current event, since the row that asks goes
  // away with the item.
  void removeLater(std::string editName) const {
    QPointer<EditorState> state = state_;
    QTimer::singleShot(0, state.data(), [state, id = id_, editName = std::move(editName)] {
      if (!state) return;
      EditScope scope = state->beginEdit(editName);
      detail::removeItem(*state, id, static_cast<const Model*>(nullptr));
      state->select(InspectorSelection{});
    });
  }

  // The merge key of drags and typing on one field of this item.
  std::string key(const char* field) const { return "inspector:" + id_.toString() + ":" + field; }

  void beginDrag(const std::string& key) const {
    if (state_) state_->beginDrag(key);
  }
  void endDrag() const {
    if (state_) state_->endDrag();
  }

  // A number field, shown and set as field × scale.
  Binding<double> number(const char* name, double Model::*field, double fallback, double scale = 1.0) const {
    const ItemBinding self = *this;
    const std::string k = key(name);
    return {[self, field, fallback, scale] { return self.read(field, fallback) * scale; },
            [self, field, scale, k](double v) { self.write([&](Model& m) { m.*field = v / scale; }, k); },
            [self, k] { self.beginDrag(k); }, [self] { self.endDrag(); }};
  }

  Binding<bool> flag(bool Model::*field, bool fallback) const {
    const ItemBinding self = *this;
    return {[self, field, fallback] { return self.read(field, fallback); },
            [self, field](bool on) { self.write([&](Model& m) { m.*field = on; }); }};
  }

  // A colour field stored as hex text; `alpha`, when given, replaces the
  // picked colour's opacity. Writes made while the row's colour picker is
  // open join into one edit (see joinColorPicker).
  Binding<Color> color(const char* name, std::string Model::*field, std::string fallback,
                       std::optional<double> alpha = std::nullopt) const {
    const ItemBinding self = *this;
    const std::string k = key(name);
    return {[self, field, fallback] { return Color::fromHex(self.read(field, fallback)); },
            [self, field, alpha, k](Color c) {
              if (alpha) c.alpha = *alpha;
              const std::string hex = c.hexString();
              self.write([&](Model& m) { m.*field = hex; }, k);
            }};
  }

 private:
  QPointer<EditorState> state_;
  Uuid id_;
  std::string editName_;
};

using AnnotationBinding = ItemBinding<AnnotationModel>;
using CodeTypingBinding = ItemBinding<CodeTypingRegionModel>;

// The frame of an item in its parent layer: top-left corner, size and (for
// arrows) the end point's offset, all fractions of the parent's rectangle.
struct LayerFrame {
  double x = 0, y = 0, width = 0, height = 0, endX = 0, endY = 0;
  friend bool operator==(const LayerFrame&, const LayerFrame&) = default;
};

// The frame re-expressed in the layer `to` so that it stays where it is on
// screen, given the preview's canvas and video rectangles. Unchanged when the
// parents are the same or either rectangle is empty (the preview has not
// laid out yet). The result is not clamped.
LayerFrame reexpressFrame(const LayerFrame& frame, LayerParent from, LayerParent to, const RectD& canvasRect,
                          const RectD& videoRect);

}  // namespace korvane::ui::inspector
