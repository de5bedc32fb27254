// The image annotation's rows: the picture well with its chooser (the path is
// kept, nothing copied), fit, corners, shadow and the Ken Burns rows with
// their reset.

#include <QImage>
#include <QLabel>
#include <QPainter>

#include <filesystem>

#include "inspector_fixture.h"
#include "ui/editorwindow/image_annotation_view.h"
#include "ui/inspector/annotation_inspector.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::inspector::AnnotationInspectorDetail;
using ui::inspector::ImageAnnotationControls;

// Every file below `folder`, relative to it.
std::set<fs::path> filesBelow(const fs::path& folder) {
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder));
  return files;
}

class ImageControlsTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    ui::ImageCache::shared().clear();
    fs::create_directories(pictureFile.parent_path());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(pictureFile.string())));
    id = addAnnotation(EditorAnnotationType::image);
  }
  // The inspector with a chooser that answers `chosen` (nothing: cancelled).
  std::unique_ptr<AnnotationInspectorDetail> open() {
    auto view = std::make_unique<AnnotationInspectorDetail>(state(), id, [this](QWidget*) {
      ++choices;
      if (beforeAnswer) beforeAnswer();
      return chosen;
    });
    return view;
  }
  fs::path pictureFile = dir / "Pictures" / "shot.png";
  Uuid id;
  std::optional<fs::path> chosen;
  std::function<void()> beforeAnswer;
  int choices = 0;
};

TEST_F(ImageControlsTest, TheChosenPathIsKeptAndThePictureIsNotCopied) {
  auto view = open();
  ImageAnnotationControls* controls = view->imageControls();
  ASSERT_NE(controls, nullptr);
  // No picture yet: the placeholder, the hint and only "Choose…".
  EXPECT_EQ(controls->fileName()->text(), "No image selected");
  EXPECT_FALSE(controls->showsPicture());
  EXPECT_TRUE(controls->clearButton()->isHidden());
  EXPECT_EQ(controls->chooseButton()->text(), QString::fromUtf8("Choose\u2026"));

  // Cancelled: nothing changes.
  state().setHasUnsavedChanges(false);
  const std::size_t steps = undoCount();
  controls->chooseButton()->click();
  EXPECT_EQ(choices, 1);
  EXPECT_EQ(annotation(id).imagePath, "");
  EXPECT_FALSE(state().hasUnsavedChanges());
  EXPECT_EQ(undoCount(), steps);

  const std::set<fs::path> packageBefore = filesBelow(dir / "Demo.korvane");
  chosen = pictureFile;
  controls->chooseButton()->click();
  EXPECT_EQ(annotation(id).imagePath, pictureFile.string());
  EXPECT_TRUE(state().hasUnsavedChanges());
  EXPECT_EQ(undoCount(), steps + 1);
  EXPECT_EQ(controls->fileName()->text(), "shot.png");
  EXPECT_FALSE(controls->clearButton()->isHidden());
  EXPECT_TRUE(pumpUntil([&] { return controls->showsPicture(); }));
  ASSERT_TRUE(state().saveProject());
  std::set<fs::path> packageAfter = filesBelow(dir / "Demo.korvane");
  packageAfter.erase("project.json");
  std::erase_if(packageAfter, [](const fs::path& p) { return p.begin()->string() == "history"; });
  EXPECT_EQ(packageAfter, packageBefore) << "the picture stays where it lies";

  // A picture that cannot be read shows the placeholder, and its name.
  chosen = dir / "missing.png";
  controls->chooseButton()->click();
  EXPECT_EQ(controls->fileName()->text(), "missing.png");
  EXPECT_TRUE(pumpUntil([&] {
    return ui::ImageCache::shared().lookup(QString::fromStdString(chosen->string())) ==
           ui::ImageCache::Status::failed;
  }));
  EXPECT_FALSE(controls->showsPicture());

  // Clear empties the path and keeps the other image fields.
  ASSERT_TRUE(state().editAnnotation(id, "test", [](AnnotationModel& a) {
    a.imageCornerRadius = 20;
    a.kenBurnsEndScale = 2;
  }));
  controls->clearButton()->click();
  EXPECT_EQ(annotation(id).imagePath, "");
  EXPECT_EQ(annotation(id).imageCornerRadius, 20);
  EXPECT_EQ(annotation(id).kenBurnsEndScale, 2);
  EXPECT_TRUE(controls->clearButton()->isHidden());

  // The annotation deleted while the chooser was open: nothing is written.
  chosen = pictureFile;
  beforeAnswer = [&] { state().removeAnnotation(id); };
  const std::size_t afterDelete = undoCount() + 1;
  EXPECT_FALSE(controls->pickImage());
  EXPECT_EQ(undoCount(), afterDelete);
}

TEST_F(ImageControlsTest, FitCornersShadowAndKenBurnsAreWritten) {
  auto view = open();
  ImageAnnotationControls* controls = view->imageControls();
  ASSERT_NE(controls, nullptr);
  auto find = [&](const char* name) { return controls->findChild<QWidget*>(name); };

  EXPECT_EQ(controls->fitPicker()->currentIndex(), 1);  // fill
  controls->fitPicker()->segment(0)->click();
  EXPECT_EQ(annotation(id).imageFitMode, ImageFitMode::fit);
  controls->fitPicker()->segment(2)->click();
  EXPECT_EQ(annotation(id).imageFitMode, ImageFitMode::stretch);

  auto* corners = dynamic_cast<ui::SettingsRow*>(find("Corners"));
  ASSERT_NE(corners, nullptr);
  corners->slider()->setValue(500);
  EXPECT_DOUBLE_EQ(annotation(id).imageCornerRadius, 32);
  EXPECT_EQ(corners->valueText(), "32 px");

  // The shadow's rows show only while it is on; their values stay.
  QWidget* opacity = find("Shadow Op.");
  QWidget* blur = find("Shadow Blur");
  EXPECT_TRUE(opacity->isHidden());
  EXPECT_TRUE(blur->isHidden());
  dynamic_cast<ui::ToggleRow*>(find("Shadow"))->checkBox()->click();
  EXPECT_TRUE(annotation(id).imageShadowEnabled);
  EXPECT_FALSE(opacity->isHidden());
  EXPECT_EQ(dynamic_cast<ui::SettingsRow*>(opacity)->valueText(), "0.50");
  EXPECT_EQ(dynamic_cast<ui::SettingsRow*>(blur)->valueText(), "16 px");
  dynamic_cast<ui::SettingsRow*>(blur)->slider()->setValue(1000);
  EXPECT_DOUBLE_EQ(annotation(id).imageShadowBlur, 64);
  dynamic_cast<ui::ToggleRow*>(find("Shadow"))->checkBox()->click();
  EXPECT_TRUE(blur->isHidden());
  EXPECT_DOUBLE_EQ(annotation(id).imageShadowBlur, 64);

  // Ken Burns: scales 1…3 shown as "1.50x"; focus scrubs by 0.005 per point.
  auto* scaleStart = dynamic_cast<ui::SettingsRow*>(find("Scale Start"));
  scaleStart->slider()->setValue(250);
  EXPECT_DOUBLE_EQ(annotation(id).kenBurnsStartScale, 1.5);
  EXPECT_EQ(scaleStart->valueText(), "1.50x");
  dynamic_cast<ui::SettingsRow*>(find("Scale End"))->slider()->setValue(1000);
  EXPECT_DOUBLE_EQ(annotation(id).kenBurnsEndScale, 3);
  ui::ScrubbableNumberField* focus = dynamic_cast<ui::ScrubRow*>(find("Focus X (end)"))->field();
  view->show();
  const std::size_t steps = undoCount();
  mouse(focus, QEvent::MouseButtonPress, QPointF(5, 5));
  mouse(focus, QEvent::MouseMove, QPointF(25, 5));
  mouse(focus, QEvent::MouseMove, QPointF(45, 5));
  mouse(focus, QEvent::MouseButtonRelease, QPointF(45, 5));
  EXPECT_NEAR(annotation(id).kenBurnsEndFocusX, 0.5 + 40 * 0.005, 1e-12);
  EXPECT_EQ(undoCount(), steps + 1);  // one drag, one step
  auto* focusY = dynamic_cast<ui::ScrubRow*>(find("Focus Y (start)"))->field();
  focusY->setText("0.25");
  emit focusY->editingFinished();
  EXPECT_DOUBLE_EQ(annotation(id).kenBurnsStartFocusY, 0.25);

  // Reset: one step back to scale 1, centred.
  state().setHasUnsavedChanges(false);
  const AnnotationModel before = annotation(id);
  const std::size_t beforeReset = undoCount();
  controls->resetButton()->click();
  const AnnotationModel& a = annotation(id);
  EXPECT_EQ(a.kenBurnsStartScale, 1.0);
  EXPECT_EQ(a.kenBurnsEndScale, 1.0);
  EXPECT_EQ(a.kenBurnsStartFocusX, 0.5);
  EXPECT_EQ(a.kenBurnsStartFocusY, 0.5);
  EXPECT_EQ(a.kenBurnsEndFocusX, 0.5);
  EXPECT_EQ(a.kenBurnsEndFocusY, 0.5);
  EXPECT_TRUE(state().hasUnsavedChanges());
  EXPECT_EQ(undoCount(), beforeReset + 1);
  EXPECT_EQ(scaleStart->valueText(), "1.00x");
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(annotation(id), before);
}

}  // namespace
}  // namespace korvane::test
