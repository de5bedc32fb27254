#include "model/undo_stack.h"

#include <utility>

namespace korvane {

void EditorUndoStack::pushUndo(EditorSnapshot snapshot) {
  undoStack_.push_back(std::move(snapshot));
  if (undoStack_.size() > maxHistory) undoStack_.erase(undoStack_.begin());
  redoStack_.clear();
}

std::optional<EditorSnapshot> EditorUndoStack::undo(EditorSnapshot current) {
  if (undoStack_.empty()) return std::nullopt;
  EditorSnapshot previous = std::move(undoStack_.back());
  undoStack_.pop_back();
  redoStack_.push_back(std::move(current));
  return previous;
}

std::optional<EditorSnapshot> EditorUndoStack::redo(EditorSnapshot current) {
  if (redoStack_.empty()) return std::nullopt;
  EditorSnapshot next = std::move(redoStack_.back());
  redoStack_.pop_back();
  // Every redo entry was taken off the undo list by an undo, so this cannot pass
  // the limit; the list stays within it all the same.
  undoStack_.push_back(std::move(current));
  if (undoStack_.size() > maxHistory) undoStack_.erase(undoStack_.begin());
  return next;
}

}  // namespace korvane
