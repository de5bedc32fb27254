#include <gtest/gtest.h>

#include <functional>

#include "editor_fixture.h"

namespace korvane {
namespace {

using test::openEditor;
using test::TempDir;

// Restoring gives regions and annotations new identifiers; compare without them.
EditorSnapshot withoutIds(EditorSnapshot s) {
  for (auto& zoom : s.zoomRegions) zoom.id.clear();
  for (auto& annotation : s.annotations) annotation.id.clear();
  return s;
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_ = openEditor(dir_.path());
    state().setDuration(20);
  }
  EditorState& state() { return *opened_->state; }

  TempDir dir_;
  std::unique_ptr<test::OpenedEditor> opened_;
};

TEST_F(UndoTest, NothingToUndoRightAfterOpening) {
  EXPECT_FALSE(state().undo());
  EXPECT_FALSE(state().redo());
  EXPECT_FALSE(state().hasUnsavedChanges());
  EXPECT_EQ(state().zoomVersion(), 0);
}

TEST_F(UndoTest, UndoAndRedoWalkThroughEveryUndoableOperation) {
  EditorState& s = state();
  CameraPositionModel camera;
  camera.startTime = 1;
  camera.endTime = 2;
  s.setCameraPositions({camera});
  s.setWebcamSize(0.4);

  const std::vector<std::function<void()>> operations = {
      [&] { s.addZoomRegion(3); },
      [&] { s.addTrimRegion(5, 7); },
      [&] { s.cutAtPlayhead(); },
      [&] { s.addSpeedRegion(8, 2); },
      [&] { s.removeSpeedRegion(s.speedRegions().front().id); },
      [&] {
        s.addAnnotation(EditorAnnotationType::text, 2);
        // An inspector edit records nothing; the next snapshot keeps it.
        auto list = s.annotations();
        list[0].textAlignment = "left";
        list[0].textItalic = true;
        s.setAnnotations(list);
      },
      [&] { s.addAnnotation(EditorAnnotationType::keyCombination, 2); },
      [&] { s.removeAnnotation(s.annotations().front().id); },
      [&] { s.removeCameraPosition(s.cameraPositions().front().id); },
      [&] { s.removeTrimRegion(Uuid::generate()); },  // matches nothing, still an undo step
      [&] { s.removeZoomRegion(s.zoomRegions().front().id); },
  };
  std::vector<EditorSnapshot> states{s.captureSnapshot()};
  for (const auto& operation : operations) {
    operation();
    states.push_back(s.captureSnapshot());
  }

  for (std::size_t i = states.size() - 1; i > 0; --i) {
    ASSERT_TRUE(s.undo()) << i;
    EXPECT_EQ(withoutIds(s.captureSnapshot()), withoutIds(states[i - 1])) << "after undoing step " << i;
  }
  EXPECT_FALSE(s.undo());
  EXPECT_TRUE(s.hasUnsavedChanges()) << "a restore marks the project changed";
  EXPECT_EQ(s.webcamSize(), 0.4);

  for (std::size_t i = 1; i < states.size(); ++i) {
    ASSERT_TRUE(s.redo()) << i;
    EXPECT_EQ(withoutIds(s.captureSnapshot()), withoutIds(states[i])) << "after redoing step " << i;
  }
  EXPECT_FALSE(s.redo());
}

TEST_F(UndoTest, RestoredZoomRegionsGetNewIdentifiersAndDefaultTransitions) {
  EditorState& s = state();
  s.addZoomRegion(1);
  auto regions = s.zoomRegions();
  regions[0].transitionIn = 1.0;
  regions[0].instantTransition = true;
  s.setZoomRegions(regions);
  const Uuid original = regions[0].id;
  s.addZoomRegion(5);
  const std::int64_t version = s.zoomVersion();

  ASSERT_TRUE(s.undo());
  ASSERT_EQ(s.zoomRegions().size(), 1u);
  const ZoomRegionModel& restored = s.zoomRegions()[0];
  EXPECT_NE(restored.id, original);
  EXPECT_EQ(restored.transitionIn, 0.5);
  EXPECT_TRUE(restored.instantTransition);
  EXPECT_EQ(s.zoomVersion(), version + 1) << "the screen transform follows the restored regions";
  EXPECT_EQ(s.screenTransform().keyframes().size(), 5u);
  ASSERT_TRUE(s.selectedZoomRegionID()) << "the selection is left alone";
  EXPECT_NE(*s.selectedZoomRegionID(), restored.id) << "and names no region any more";
}

TEST_F(UndoTest, CodeTypingRegionsAndSettingsAreOutsideUndo) {
  EditorState& s = state();
  CodeTypingRegionModel code;
  s.setCodeTypingRegions({code});
  s.addZoomRegion(1);
  s.setBackgroundPadding(0.3);
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.zoomRegions().empty());
  EXPECT_EQ(s.codeTypingRegions().size(), 1u);
  EXPECT_EQ(s.backgroundPadding(), 0.3);
}

TEST_F(UndoTest, KeepsAtMostFiftyLevels) {
  EditorState& s = state();
  for (int i = 0; i < 60; ++i) s.addZoomRegion(i * 0.1);
  int undone = 0;
  while (s.undo()) ++undone;
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(s.zoomRegions().size(), 10u);

  // A new step forgets everything that could be redone.
  s.addZoomRegion(0);
  EXPECT_FALSE(s.redo());
}

}  // namespace
}  // namespace korvane
