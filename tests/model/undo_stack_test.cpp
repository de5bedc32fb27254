#include "model/undo_stack.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvane {
namespace {

using Stack = UndoStack<int>;

TEST(UndoStack, KeepsAtMostFiftyLevels) {
  Stack stack;
  for (int i = 1; i <= 51; ++i) stack.pushUndo(i);
  // The first push is gone: undo walks back 51, 50, … 2, then nothing.
  for (int i = 51; i >= 2; --i) EXPECT_EQ(stack.undo(100 + i), i);
  EXPECT_EQ(stack.undo(0), std::nullopt);

  // With 50 undo levels, an undo and a redo leave 50 again, and the limit still holds.
  Stack full;
  for (int i = 1; i <= 50; ++i) full.pushUndo(i);
  EXPECT_EQ(full.undo(51), 50);
  EXPECT_EQ(full.redo(50), 51);
  for (int i = 50; i >= 1; --i) EXPECT_EQ(full.undo(0), i);
  EXPECT_EQ(full.undo(0), std::nullopt);
}

TEST(UndoStack, UndoRedoFileTheCurrentSnapshotUnderTheStepsName) {
  Stack stack;
  // Nothing to undo: nothing changes and the current snapshot is not kept.
  EXPECT_EQ(stack.undo(9), std::nullopt);
  EXPECT_EQ(stack.redo(9), std::nullopt);
  EXPECT_EQ(stack.undoName(), "");

  const int A = 1, B = 2, C = 3;
  stack.pushUndo(A, "first");
  stack.pushUndo(B, "second");
  EXPECT_EQ(stack.undoName(), "second");
  EXPECT_EQ(stack.undo(C), B);
  EXPECT_EQ(stack.redoName(), "second");
  EXPECT_EQ(stack.undoName(), "first");
  EXPECT_EQ(stack.undo(B), A);
  EXPECT_EQ(stack.undo(A), std::nullopt);  // the redo list is untouched by this
  EXPECT_EQ(stack.redo(A), B);
  EXPECT_EQ(stack.undoName(), "first");
  EXPECT_EQ(stack.redo(B), C);
  EXPECT_EQ(stack.redo(C), std::nullopt);
  EXPECT_EQ(stack.undo(C), B);
}

TEST(UndoStack, EveryPushClearsRedo) {
  Stack stack;
  stack.pushUndo(1);
  stack.pushUndo(2);
  EXPECT_EQ(stack.undo(3), 2);
  EXPECT_EQ(stack.undo(2), 1);
  stack.pushUndo(4);
  EXPECT_FALSE(stack.canRedo());
  EXPECT_EQ(stack.redo(5), std::nullopt);
  EXPECT_EQ(stack.undo(5), 4);

  std::vector<int> held;
  stack.pushUndo(6);
  stack.pushUndo(7);
  ASSERT_EQ(stack.undo(8), 7);
  stack.forEachSnapshot([&](int s) { held.push_back(s); });
  EXPECT_EQ(held, (std::vector{6, 8}));
  stack.clear();
  EXPECT_FALSE(stack.canUndo());
  EXPECT_FALSE(stack.canRedo());
}

}  // namespace
}  // namespace korvane
