#pragma once

// An editor state opened on an empty package, with a recording length set by
// the test, and helpers that look at its undo history.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "editor_fixture.h"

namespace korvane::test {

using Spans = std::vector<std::pair<double, double>>;

template <class Region>
Spans spansOf(const std::vector<Region>& regions) {
  Spans spans;
  for (const Region& r : regions) spans.emplace_back(r.startTime, r.endTime);
  return spans;
}

class EditingTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open(std::function<void(EditorServices&)> adjust = {}) {
    opened_ = openEditor(dir_.path(), std::move(adjust));
    state().clock().setDuration(10);
    state().setHasUnsavedChanges(false);
  }
  EditorState& state() { return *opened_->state; }

  // Leaves one snapshot on the redo list and none on the undo list.
  void armRedo() {
    const double padding = state().backgroundPadding();
    state().edit([&] { state().setBackgroundPadding(padding + 0.01); });
    ASSERT_TRUE(state().undo());
    state().setHasUnsavedChanges(false);
  }
  // Undoes everything there is; the number of steps.
  int undoAll() {
    int steps = 0;
    while (state().undo()) ++steps;
    return steps;
  }

  TempDir dir_;
  std::unique_ptr<OpenedEditor> opened_;
};

}  // namespace korvane::test
