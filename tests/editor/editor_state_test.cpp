#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace korvane {
namespace {

using test::ChangeCounter;
using test::openEditor;
using test::TempDir;
using Property = EditorState::Property;

TEST(EditorStateTest, EmptyFolderOpensWithInitialValues) {
  TempDir dir;
  const auto folder = dir / "My Demo.korvane";
  std::filesystem::create_directories(folder);
  test::LogCapture log;
  auto opened = openEditor(folder);
  const EditorState& s = *opened->state;

  EXPECT_EQ(s.projectName(), "My Demo.korvane");
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection());
  EXPECT_FALSE(s.selectedZoomRegionID() || s.selectedAnnotationID() || s.selectedCameraPositionID() ||
               s.selectedCodeTypingID());
  EXPECT_EQ(s.aspectRatio(), AspectRatioOption::sixteenByNine);
  EXPECT_EQ(s.backgroundType(), "gradient");
  EXPECT_EQ(s.wallpaperPresetID(), "sequoia-dark");
  EXPECT_EQ(s.webcamShape(), "square");
  EXPECT_EQ(s.clickEffect(), "highlight");
  EXPECT_EQ(s.recordingWidth(), 1920);
  EXPECT_EQ(s.recordingHeight(), 1080);
  EXPECT_EQ(s.clickEffectColor(), EditorState::kInitialClickEffectColor);
  EXPECT_EQ(s.clock().duration(), 0);
  EXPECT_FALSE(s.player() || s.micPlayer() || s.systemPlayer() || s.micWaveform() || s.systemWaveform());
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_TRUE(s.screenTransform().keyframes().empty());
  EXPECT_TRUE(opened->players.made().empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "project.json"));
  EXPECT_TRUE(test::LogCapture::lines().empty());
}

TEST(EditorStateTest, ProjectNameComesFromTheFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"recording-2025-01-31_14-05-09", "Recording 2025-01-31_14-05-09"},
      {"Talk.korvane", "Talk.korvane"},
      {"demo", "demo"},
  };
  for (const auto& [folderName, expected] : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir / folderName);
    auto opened = openEditor(dir / folderName);
    EXPECT_EQ(opened->state->projectName(), expected);
  }
}

TEST(EditorStateTest, SettersNotifyOnlyRealChanges) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  ChangeCounter padding(s, Property::backgroundPadding);
  s.setBackgroundPadding(0.05);  // the current value
  EXPECT_EQ(padding.count(), 0);
  s.setBackgroundPadding(0.1);
  s.setBackgroundPadding(0.1);
  EXPECT_EQ(padding.count(), 1);
  EXPECT_FALSE(s.hasUnsavedChanges()) << "no property write sets the flag by itself";
  EXPECT_STREQ(EditorState::propertyName(Property::backgroundPadding), "backgroundPadding");
}

TEST(EditorStateTest, EachGroupSignalsOnlyItsOwnChanges) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  int canvas = 0;
  int webcam = 0;
  QObject::connect(&s, &EditorState::canvasChanged, [&] { ++canvas; });
  QObject::connect(&s, &EditorState::webcamChanged, [&] { ++webcam; });
  ChangeCounter padding(s, Property::backgroundPadding);
  ChangeCounter shadow(s, Property::shadowBlur);

  s.setBackgroundPadding(0.2);
  EXPECT_EQ(canvas, 1);
  EXPECT_EQ(EditorState::groupOf(Property::backgroundPadding), EditorState::SettingGroup::canvas);
  EXPECT_EQ(EditorState::groupOf(Property::player), std::nullopt);

  // A whole group: one changed() per member that differs, one group signal.
  CanvasSettings next = s.canvas();
  next.backgroundPadding = 0.3;
  next.shadowBlur = 5;
  s.setCanvas(next);
  EXPECT_EQ(canvas, 2);
  EXPECT_EQ(padding.count(), 2);
  EXPECT_EQ(shadow.count(), 1);
  EXPECT_EQ(s.canvas(), next);
  s.setCanvas(next);
  EXPECT_EQ(canvas, 2) << "an equal group changes nothing";
  EXPECT_EQ(webcam, 0);

  s.setWebcamSize(0.4);
  EXPECT_EQ(webcam, 1);
  EXPECT_EQ(canvas, 2);
}

TEST(EditorStateTest, SelectKeepsThePerKindIdentifiersConsistent) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  const Uuid a = Uuid::generate();
  const Uuid b = Uuid::generate();

  s.select(InspectorSelection::annotation(a));
  EXPECT_EQ(s.selectedAnnotationID(), a);
  s.select(InspectorSelection::zoomRegion(b));
  EXPECT_EQ(s.selectedZoomRegionID(), b);
  EXPECT_FALSE(s.selectedAnnotationID());

  s.select(InspectorSelection::speedRegion(a));
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection::speedRegion(a));
  EXPECT_NE(s.inspectorSelection(), InspectorSelection::speedRegion(b));
  EXPECT_FALSE(s.selectedZoomRegionID() || s.selectedAnnotationID() || s.selectedCameraPositionID() ||
               s.selectedCodeTypingID());

  s.select(InspectorSelection::cameraPosition(a));
  ChangeCounter camera(s, Property::selectedCameraPositionID);
  s.select(InspectorSelection::cameraPosition(a));
  EXPECT_EQ(camera.count(), 2) << "cleared and set again";
  EXPECT_EQ(s.selectedCameraPositionID(), a);
}

TEST(EditorStateTest, WebcamFilterHookRunsOnlyOnChange) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  ChangeCounter status(s, Property::webcamFilterStatus);
  s.setWebcamFilter(CameraFilter::none);
  EXPECT_EQ(status.count(), 0);
  EXPECT_FALSE(s.hasUnsavedChanges());
  s.setWebcamFilter(CameraFilter::blurBackground);
  EXPECT_EQ(status.count(), 1) << "the status is written (and notified) even when it stays ready";
  EXPECT_TRUE(s.hasUnsavedChanges());
  s.setWebcamBackgroundImagePath(std::string("/tmp/a.png"));
  EXPECT_EQ(status.count(), 2);
}

}  // namespace
}  // namespace korvane
