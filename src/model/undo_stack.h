#pragma once

// An undo history of snapshots: the undo list holds the state before each
// step, the redo list the state each undone step had left. Each entry carries
// the step's name for the Edit menu ("Undo Add Zoom").

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

template <class Snapshot>
class UndoStack {
 public:
  static constexpr std::size_t maxHistory = 50;

  struct Entry {
    Snapshot snapshot;
    std::string name;
  };

  // Records the state before a step; the oldest step is dropped beyond
  // maxHistory. Every push forgets what could be redone.
  void pushUndo(Snapshot before, std::string name = {}) {
    undoStack_.push_back({std::move(before), std::move(name)});
    if (undoStack_.size() > maxHistory) undoStack_.erase(undoStack_.begin());
    redoStack_.clear();
  }

  // The snapshot to go back to, filing `current` for redo under the step's
  // name; nothing (and no change) when there is nothing to undo.
  std::optional<Snapshot> undo(Snapshot current) {
    if (undoStack_.empty()) return std::nullopt;
    Entry previous = std::move(undoStack_.back());
    undoStack_.pop_back();
    redoStack_.push_back({std::move(current), previous.name});
    return std::move(previous.snapshot);
  }

  // The snapshot to go forward to, filing `current` for undo; nothing (and no
  // change) when there is nothing to redo.
  std::optional<Snapshot> redo(Snapshot current) {
    if (redoStack_.empty()) return std::nullopt;
    Entry next = std::move(redoStack_.back());
    redoStack_.pop_back();
    // Every redo entry was taken off the undo list by an undo, so this cannot
    // pass the limit; the list stays within it all the same.
    undoStack_.push_back({std::move(current), next.name});
    if (undoStack_.size() > maxHistory) undoStack_.erase(undoStack_.begin());
    return std::move(next.snapshot);
  }

  void clear() {
    undoStack_.clear();
    redoStack_.clear();
  }

  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  std::size_t undoCount() const { return undoStack_.size(); }
  std::size_t redoCount() const { return redoStack_.size(); }
  // The name of the step Undo and Redo would take; empty when there is none.
  std::string undoName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }
  std::string redoName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }

  // Every snapshot held, undo list first, oldest first.
  template <class Visit>
  void forEachSnapshot(Visit visit) const {
    for (const Entry& entry : undoStack_) visit(entry.snapshot);
    for (const Entry& entry : redoStack_) visit(entry.snapshot);
  }

 private:
  std::vector<Entry> undoStack_;  // oldest first
  std::vector<Entry> redoStack_;  // oldest first
};

}  // namespace korvane
