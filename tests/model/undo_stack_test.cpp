#include "model/undo_stack.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvane {
namespace {

// Snapshots told apart by a marker value.
EditorSnapshot snap(double marker) {
  EditorSnapshot s;
  s.webcamSize = marker;
  s.trimRegions = {TrimRegionData{marker, marker + 1}};
  return s;
}

std::optional<double> marker(const std::optional<EditorSnapshot>& s) {
  if (!s) return std::nullopt;
  return s->webcamSize;
}

TEST(EditorUndoStack, KeepsAtMostFiftyLevels) {
  EditorUndoStack stack;
  for (int i = 1; i <= 51; ++i) stack.pushUndo(snap(i));
  // The first push is gone: undo walks back 51, 50, … 2, then nothing.
  for (int i = 51; i >= 2; --i) EXPECT_EQ(marker(stack.undo(snap(100 + i))), i);
  EXPECT_EQ(marker(stack.undo(snap(0))), std::nullopt);

  // With 50 undo levels, an undo and a redo leave 50 again, and the limit still holds.
  EditorUndoStack full;
  for (int i = 1; i <= 50; ++i) full.pushUndo(snap(i));
  EXPECT_EQ(marker(full.undo(snap(51))), 50);
  EXPECT_EQ(marker(full.redo(snap(50))), 51);
  for (int i = 50; i >= 1; --i) EXPECT_EQ(marker(full.undo(snap(0))), i);
  EXPECT_EQ(marker(full.undo(snap(0))), std::nullopt);
}

TEST(EditorUndoStack, UndoRedoFileTheCurrentSnapshot) {
  EditorUndoStack stack;
  // Nothing to undo: nothing changes and the current snapshot is not kept.
  EXPECT_EQ(marker(stack.undo(snap(9))), std::nullopt);
  EXPECT_EQ(marker(stack.redo(snap(9))), std::nullopt);

  const double A = 1, B = 2, C = 3;
  stack.pushUndo(snap(A));
  stack.pushUndo(snap(B));
  EXPECT_EQ(stack.undo(snap(C)), snap(B));
  EXPECT_EQ(marker(stack.undo(snap(B))), A);
  EXPECT_EQ(marker(stack.undo(snap(A))), std::nullopt);  // the redo list is untouched by this
  EXPECT_EQ(marker(stack.redo(snap(A))), B);
  EXPECT_EQ(stack.redo(snap(B)), snap(C));
  EXPECT_EQ(marker(stack.redo(snap(C))), std::nullopt);
  EXPECT_EQ(marker(stack.undo(snap(C))), B);
}

TEST(EditorUndoStack, EveryPushClearsRedo) {
  EditorUndoStack stack;
  stack.pushUndo(snap(1));
  stack.pushUndo(snap(2));
  EXPECT_EQ(marker(stack.undo(snap(3))), 2);
  EXPECT_EQ(marker(stack.undo(snap(2))), 1);
  stack.pushUndo(snap(4));
  EXPECT_EQ(marker(stack.redo(snap(5))), std::nullopt);
  EXPECT_EQ(marker(stack.undo(snap(5))), 4);
}

}  // namespace
}  // namespace korvane
