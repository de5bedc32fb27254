#pragma once

// The link between the rows of a region's section and one region of the
// editor state's lists, addressed by id. The kind (RegionKind of
// editor/region_kinds.h) says which list and how it is written, so a new kind
// needs no binding of its own. Reads take the region as it stands
// (a fallback once it is gone), each write is one edit of that region alone
// (a drag's writes join into one), and a write that would leave the region
// unusable (a span that ends before it starts, a zoom too short for its
// transitions) changes nothing.

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "ui/editorwindow/inspector_rows.h"

namespace korvane::ui::inspector {

template <class K>
class RegionBinding {
 public:
  using Model = typename K::Model;
  using List = std::vector<Model>;
  // Checks and tidies a changed region; false refuses the change.
  using Check = std::function<bool(Model&)>;
  // Runs inside the edit after the list was stored (putting trims back in order).
  using After = std::function<void(EditorState&)>;

  RegionBinding(EditorState& state, const Uuid& id, Check check = {}, After after = {})
      : state_(&state), id_(id), check_(std::move(check)), after_(std::move(after)) {}

  EditorState* state() const { return state_.data(); }
  const Uuid& id() const { return id_; }

  std::optional<Model> current() const {
    if (!state_) return std::nullopt;
    for (const Model& m : K::list(state_->regions()))
      if (m.id == id_) return m;
    return std::nullopt;
  }

  // One edit of the region named `name`; false when it is gone or the change was refused.
  bool write(const std::string& name, const std::function<void(Model&)>& change,
             const std::string& mergeKey = {}) const {
    if (!state_) return false;
    List list = K::list(state_->regions());
    auto found = std::find_if(list.begin(), list.end(), [&](const Model& m) { return m.id == id_; });
    if (found == list.end()) return false;
    Model changed = *found;
    change(changed);
    changed.id = id_;
    if (check_ && !check_(changed)) return false;
    if (changed == *found) return true;
    *found = std::move(changed);
    EditScope scope = state_->beginEdit(name, mergeKey);
    state_->template setRegionList<K>(std::move(list));
    if (after_) after_(*state_);
    return true;
  }

  std::string key(const std::string& field) const { return "inspector:" + id_.toString() + ":" + field; }

  // A number of the region, shown and set as field × scale.
  Binding<double> number(const std::string& name, double Model::*field, double scale = 1.0) const {
    const RegionBinding self = *this;
    const std::string k = key(name);
    return {[self, field, scale] {
              const std::optional<Model> m = self.current();
              return m ? (*m).*field * scale : 0.0;
            },
            [self, name, field, scale, k](double v) {
              self.write(
                  name, [&](Model& m) { m.*field = v / scale; }, k);
            },
            [self, k] {
              if (self.state_) self.state_->beginDrag(k);
            },
            [self] {
              if (self.state_) self.state_->endDrag();
            }};
  }

  Binding<bool> flag(const std::string& name, bool Model::*field) const {
    const RegionBinding self = *this;
    return {[self, field] {
              const std::optional<Model> m = self.current();
              return m && (*m).*field;
            },
            [self, name, field](bool on) { self.write(name, [&](Model& m) { m.*field = on; }); }};
  }

  // The start or the end of the span, kept within the recording and at
  // least `shortest` seconds long.
  Binding<double> spanEdge(bool start, double shortest) const {
    const RegionBinding self = *this;
    const std::string k = key(start ? "start" : "end");
    return {[self, start] {
              const std::optional<Model> m = self.current();
              return m ? (start ? m->startTime : m->endTime) : 0.0;
            },
            [self, start, shortest, k](double v) {
              const double duration = self.state_ ? self.state_->clock().duration() : 0.0;
              self.write(
                  "Region Span",
                  [&](Model& m) {
                    if (start)
                      m.startTime = std::clamp(v, 0.0, std::max(0.0, m.endTime - shortest));
                    else
                      m.endTime =
                          std::clamp(v, m.startTime + shortest, std::max(m.startTime + shortest, duration));
                  },
                  k);
            },
            [self, k] {
              if (self.state_) self.state_->beginDrag(k);
            },
            [self] {
              if (self.state_) self.state_->endDrag();
            }};
  }

 private:
  QPointer<EditorState> state_;
  Uuid id_;
  Check check_;
  After after_;
};

}  // namespace korvane::ui::inspector
