// The window's keyboard shortcuts and the transport bar.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "ui/editorwindow/playback_controls_view.h"
#include "ui/editorwindow/video_preview_view.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = openWindow(makePackage(dir / "Demo.korvane"), dir / "InProgress", {}, [this](EditorServices& s) {
      s.chooseImageFile = [this](const std::string&) {
        ++pickerRuns;
        return std::optional<fs::path>();
      };
    });
    target = w->content();
  }
  EditorState& state() { return w->state(); }

  TempDir dir;
  std::unique_ptr<OpenWindow> w;
  QWidget* target = nullptr;
  int pickerRuns = 0;
};

TEST_F(KeyboardTest, ArrowsStepFramesAndShiftStepsASecondOnTheFirstPressOnly) {
  ASSERT_DOUBLE_EQ(state().clock().duration(), 2.0);
  EXPECT_TRUE(pressKey(target, Qt::Key_Left));
  EXPECT_DOUBLE_EQ(state().clock().currentTime(), 0.0);
  pressKey(target, Qt::Key_Right);
  EXPECT_NEAR(state().clock().currentTime(), 1.0 / 60, 1e-9);
  pressKey(target, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_NEAR(state().clock().currentTime(), 1.0 + 1.0 / 60, 1e-9);
  pressKey(target, Qt::Key_Right, Qt::ShiftModifier, /*autoRepeat=*/true);
  EXPECT_NEAR(state().clock().currentTime(), 1.0 + 2.0 / 60, 1e-9);
  state().seek(0.4);
  pressKey(target, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(state().clock().currentTime(), 0.0);
  state().seek(2.0);
  pressKey(target, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(state().clock().currentTime(), 2.0);
}

TEST_F(KeyboardTest, LettersAndSpaceActOnceEvenWhenHeldAndNotWithModifiers) {
  state().seek(0.5);
  const std::size_t steps = state().undoStack().undoCount();
  EXPECT_TRUE(pressKey(target, Qt::Key_A));
  for (int i = 0; i < 5; ++i) pressKey(target, Qt::Key_A, Qt::NoModifier, /*autoRepeat=*/true);
  EXPECT_EQ(state().annotations().size(), 1u);
  EXPECT_EQ(state().annotations()[0].type, EditorAnnotationType::text);

  for (Qt::KeyboardModifier modifier :
       {Qt::AltModifier, Qt::ControlModifier, Qt::ShiftModifier, Qt::MetaModifier})
    EXPECT_FALSE(pressKey(target, Qt::Key_A, modifier));
  EXPECT_EQ(state().annotations().size(), 1u);

  pressKey(target, Qt::Key_C);
  pressKey(target, Qt::Key_C, Qt::NoModifier, true);
  ASSERT_EQ(state().trimRegions().size(), 1u);
  EXPECT_NEAR(state().trimRegions()[0].startTime, 0.0, 1e-9);
  EXPECT_NEAR(state().trimRegions()[0].endTime, 1.0, 1e-9);

  pressKey(target, Qt::Key_S);
  pressKey(target, Qt::Key_S, Qt::NoModifier, true);
  ASSERT_EQ(state().speedRegions().size(), 1u);
  EXPECT_DOUBLE_EQ(state().speedRegions()[0].speed, 2.0);
  EXPECT_EQ(state().undoStack().undoCount(), steps + 3);

  EXPECT_TRUE(pressKey(target, Qt::Key_I));  // the picker is cancelled: handled, nothing added
  pressKey(target, Qt::Key_I, Qt::NoModifier, true);
  EXPECT_EQ(pickerRuns, 1);
  EXPECT_EQ(state().annotations().size(), 1u);

  EXPECT_TRUE(pressKey(target, Qt::Key_Space));
  EXPECT_TRUE(state().clock().isPlaying());
  pressKey(target, Qt::Key_Space, Qt::NoModifier, true);
  EXPECT_TRUE(state().clock().isPlaying());
  pressKey(target, Qt::Key_Space);
  EXPECT_FALSE(state().clock().isPlaying());
  EXPECT_FALSE(pressKey(target, Qt::Key_B));
}

TEST_F(KeyboardTest, ATextFieldWithFocusKeepsItsKeys) {
  auto* field = new QLineEdit(w->content()->inspector());
  field->show();
  field->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), field);
  state().addZoomRegion(0.2);
  const Uuid zoom = state().zoomRegions()[0].id;
  state().select(InspectorSelection::zoomRegion(zoom));
  const std::size_t annotations = state().annotations().size();

  for (int key :
       {Qt::Key_A, Qt::Key_C, Qt::Key_S, Qt::Key_I, Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Delete})
    pressKey(field, key);
  EXPECT_EQ(state().annotations().size(), annotations);
  EXPECT_TRUE(state().trimRegions().empty());
  EXPECT_TRUE(state().speedRegions().empty());
  EXPECT_EQ(pickerRuns, 0);
  EXPECT_FALSE(state().clock().isPlaying());
  EXPECT_EQ(state().zoomRegions().size(), 1u);
  EXPECT_EQ(field->text(), "acsi");  // the blank typed, then taken back by Backspace

  field->clearFocus();
  w->content()->setFocus();
  EXPECT_TRUE(pressKey(target, Qt::Key_Delete));
  EXPECT_TRUE(state().zoomRegions().empty());
}

TEST_F(KeyboardTest, DeleteRemovesTheSelectedItemOfEachKindAsOneUndoStep) {
  using Kind = InspectorSelection::Kind;
  struct Case {
    const char* name;
    std::function<InspectorSelection()> make;
    std::function<std::size_t()> count;
  };
  EditorState& s = state();
  const Case cases[] = {
      {"zoom",
       [&] {
         s.addZoomRegion(0.2);
         return InspectorSelection::zoomRegion(s.zoomRegions()[0].id);
       },
       [&] { return s.zoomRegions().size(); }},
      {"speed",
       [&] {
         s.addSpeedRegion(0.2, 2);
         return InspectorSelection::speedRegion(s.speedRegions()[0].id);
       },
       [&] { return s.speedRegions().size(); }},
      {"trim",
       [&] {
         s.addTrimRegion(0.2, 0.6);
         return InspectorSelection::trimRegion(s.trimRegions()[0].id);
       },
       [&] { return s.trimRegions().size(); }},
      {"mic gain",
       [&] {
         s.addMicGainRegion(0.2, 1, 0.5);
         return InspectorSelection::micGainRegion(s.micGainRegions()[0].id);
       },
       [&] { return s.micGainRegions().size(); }},
      {"system gain",
       [&] {
         s.addSystemGainRegion(0.2, 1, 0.5);
         return InspectorSelection::systemGainRegion(s.systemGainRegions()[0].id);
       },
       [&] { return s.systemGainRegions().size(); }},
      {"annotation",
       [&] {
         s.addAnnotation(EditorAnnotationType::arrow, 0.2);
         return InspectorSelection::annotation(s.annotations()[0].id);
       },
       [&] { return s.annotations().size(); }},
      {"code typing",
       [&] {
         s.addCodeTypingRegionAt(0.2);
         return InspectorSelection::codeTyping(s.codeTypingRegions()[0].id);
       },
       [&] { return s.codeTypingRegions().size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InspectorSelection selection = c.make();
    s.select(selection);
    ASSERT_EQ(c.count(), 1u);
    const std::size_t steps = s.undoStack().undoCount();
    EXPECT_TRUE(pressKey(target, Qt::Key_Backspace));
    EXPECT_EQ(c.count(), 0u);
    EXPECT_EQ(s.inspectorSelection().kind, Kind::none);
    EXPECT_FALSE(s.selectedZoomRegionID() || s.selectedAnnotationID() || s.selectedCameraPositionID() ||
                 s.selectedCodeTypingID());
    EXPECT_EQ(s.undoStack().undoCount(), steps + 1);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(c.count(), 1u);
    EXPECT_EQ(s.inspectorSelection(), selection);
    // Leave the list empty for the next case.
    pressKey(target, Qt::Key_Delete);
    EXPECT_EQ(c.count(), 0u);
  }

  // Music: the region goes as one undo step; its copy stays until a save no
  // longer plays it.
  const fs::path copy = s.sessionDirectory() / "bgmusic-0A1B2C3D.m4a";
  writeText(copy, "audio");
  BGMusicRegionModel music;
  music.startTime = 0.2;
  music.endTime = 1.0;
  music.fileURL = copy;
  music.fileName = "Song";
  music.fileDuration = 5;
  s.edit([&] { s.setMusicRegions({music}); });
  s.select(InspectorSelection::musicRegion(music.id));
  EXPECT_TRUE(pressKey(target, Qt::Key_Delete));
  EXPECT_TRUE(s.musicRegions().empty());
  EXPECT_TRUE(fs::exists(copy));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.musicRegions().size(), 1u);

  // A camera position and the fixed panels are not deleted by the key.
  CameraPositionModel camera;
  camera.startTime = 0.2;
  camera.endTime = 0.8;
  s.edit([&] { s.setCameraPositions({camera}); });
  s.select(InspectorSelection::cameraPosition(s.cameraPositions()[0].id));
  EXPECT_FALSE(pressKey(target, Qt::Key_Delete));
  EXPECT_EQ(s.cameraPositions().size(), 1u);
  for (Kind kind : {Kind::none, Kind::background, Kind::screenRecording, Kind::camera, Kind::micAudio,
                    Kind::systemAudio}) {
    s.select(InspectorSelection::of(kind));
    EXPECT_FALSE(pressKey(target, Qt::Key_Delete));
  }
}

// --- Transport ------------------------------------------------------------------

class TransportTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(TransportTest, WithoutAVideoThePreviewSaysSo) {
  fs::create_directories(dir / "Empty.korvane" / "recording");
  auto w = openWindow(dir / "Empty.korvane", dir / "InProgress");
  ui::VideoPreviewView* preview = w->content()->preview();
  EXPECT_TRUE(preview->showsNoVideo());
  auto* label = w->window()->findChild<QLabel*>("noVideoLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "No video loaded");
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(w->window()->findChild<QLabel*>("noVideoIcon")->property("symbolName").toString(), "film");
  EXPECT_TRUE(preview->overlayLayer()->overlayKeys().empty());
  // Pixels: black around the message.
  const QImage image = preview->grab().toImage();
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::black));
  // Play does nothing without a video.
  w->child("playPause")->click();
  EXPECT_FALSE(w->state().clock().isPlaying());
  EXPECT_EQ(w->child("playPause")->property("symbolName").toString(), "play.fill");
}

TEST_F(TransportTest, TimesFollowSeeksAndTheStepsStayWithinTheRecording) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), dir / "InProgress");
  EXPECT_FALSE(w->content()->preview()->showsNoVideo());
  auto* current = w->window()->findChild<QLabel*>("currentTimeLabel");
  auto* length = w->window()->findChild<QLabel*>("durationLabel");
  EXPECT_EQ(current->text(), "00:00.000");
  EXPECT_EQ(length->text(), "00:02.000");
  w->state().seek(1.5);
  EXPECT_EQ(current->text(), "00:01.500");

  w->child("goToStart")->click();
  EXPECT_DOUBLE_EQ(w->state().clock().currentTime(), 0.0);
  w->child("previousFrame")->click();
  EXPECT_DOUBLE_EQ(w->state().clock().currentTime(), 0.0);
  w->child("nextFrame")->click();
  EXPECT_NEAR(w->state().clock().currentTime(), 1.0 / 60, 1e-9);
  w->child("goToEnd")->click();
  EXPECT_DOUBLE_EQ(w->state().clock().currentTime(), 2.0);
  w->child("nextFrame")->click();
  EXPECT_DOUBLE_EQ(w->state().clock().currentTime(), 2.0);
  EXPECT_EQ(current->text(), "00:02.000");

  // Play at the end restarts from 0; the button shows pause while playing.
  w->child("playPause")->click();
  EXPECT_TRUE(w->state().clock().isPlaying());
  EXPECT_DOUBLE_EQ(w->state().clock().currentTime(), 0.0);
  EXPECT_EQ(w->child("playPause")->property("symbolName").toString(), "pause.fill");
  pressKey(w->content(), Qt::Key_Space);
  EXPECT_EQ(w->child("playPause")->property("symbolName").toString(), "play.fill");
}

TEST_F(TransportTest, ExpandSwapsIconAndTooltipAndRemovesInspectorAndTimeline) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), dir / "InProgress");
  QAbstractButton* expand = w->child("expandButton");
  EXPECT_EQ(expand->property("symbolName").toString(), "arrow.up.left.and.arrow.down.right");
  EXPECT_EQ(expand->toolTip(), "Expand preview");
  ASSERT_NE(w->content()->inspector(), nullptr);
  ASSERT_NE(w->content()->timeline(), nullptr);

  expand->click();
  EXPECT_TRUE(w->view().previewExpanded());
  EXPECT_EQ(expand->property("symbolName").toString(), "arrow.down.right.and.arrow.up.left");
  EXPECT_EQ(expand->toolTip(), "Collapse preview");
  EXPECT_EQ(w->content()->inspector(), nullptr);
  EXPECT_EQ(w->content()->timeline(), nullptr);
  w->view().setShowInspector(true);
  EXPECT_EQ(w->content()->inspector(), nullptr);

  expand->click();
  EXPECT_EQ(expand->toolTip(), "Expand preview");
  EXPECT_NE(w->content()->inspector(), nullptr);
  EXPECT_NE(w->content()->timeline(), nullptr);
  EXPECT_EQ(w->child("narrateButton")->toolTip(),
            "Narration is not available yet in this version of Korvane.");
}

TEST_F(TransportTest, ASheetClosedByItsOwnButtonsCanBeOpenedAgain) {
  QPointer<QDialog> last;
  int made = 0;
  ui::ContentViewParts parts;
  parts.exportSheet = [&](EditorState&, QWidget* parent) {
    ++made;
    last = new QDialog(parent);
    return last.data();
  };
  auto w = openWindow(makePackage(dir / "Demo.korvane"), dir / "InProgress", parts);
  auto* bar = w->content()->transport();
  EXPECT_FALSE(w->child("narrateButton")->isEnabled());  // no narration sheet here
  w->child("exportButton")->click();
  ASSERT_TRUE(last);
  EXPECT_TRUE(bar->showingExportDialog());
  EXPECT_EQ(last->windowModality(), Qt::WindowModal);
  w->child("exportButton")->click();
  EXPECT_EQ(made, 1);
  last->reject();
  EXPECT_FALSE(bar->showingExportDialog());
  w->child("exportButton")->click();
  EXPECT_EQ(made, 2);
  EXPECT_TRUE(bar->showingExportDialog());
  last->accept();
}

}  // namespace
}  // namespace korvane::test
