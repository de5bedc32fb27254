// Edits of one annotation or one code-typing region, addressed by id: the
// inspectors write every control change through these.

#include <algorithm>

#include "editor/editor_state.h"

namespace korvane {

namespace {

template <class Model, class Set>
bool editItem(EditorState& state, const std::vector<Model>& items, const Uuid& id, const std::string& name,
              const std::function<void(Model&)>& change, const std::string& mergeKey, Set set) {
  std::vector<Model> list = items;
  auto found = std::find_if(list.begin(), list.end(), [&](const Model& m) { return m.id == id; });
  if (found == list.end()) return false;
  EditScope scope = state.beginEdit(name, mergeKey);
  change(*found);
  found->id = id;  // an item keeps its identity whatever the change does
  (state.*set)(std::move(list));
  return true;
}

}  // namespace

bool EditorState::editAnnotation(Uuid id, const std::string& name,
                                 const std::function<void(AnnotationModel&)>& change,
                                 const std::string& mergeKey) {
  return editItem(*this, regions_.annotations, id, name, change, mergeKey, &EditorState::setAnnotations);
}

bool EditorState::editCodeTypingRegion(Uuid id, const std::string& name,
                                       const std::function<void(CodeTypingRegionModel&)>& change,
                                       const std::string& mergeKey) {
  return editItem(*this, regions_.codeTypingRegions, id, name, change, mergeKey,
                  &EditorState::setCodeTypingRegions);
}

}  // namespace korvane
