// The camera's inspector: the filter menu (one undo step per choice), the
// picture of the image background, and the status of the copy that the
// editor makes with the real filter run: its progress, then nothing once it
// is ready and shown, or the run's failure.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "filters/webcam_filter_runner.h"
#include "inspector_fixture.h"
#include "ui/inspector/camera_inspector.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::inspector::CameraInspectorDetail;

class CameraInspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeMovie(package() / "recording" / "channel-2-display-0.mp4", 2.0);
    writeMovie(webcam(), 2.0);
    editor = openEditor(package(), [](EditorServices& services) {
      services.webcamFilterProcessor = std::make_shared<filters::WebcamFilterRunner>();
    });
    ASSERT_EQ(state().webcamURL(), webcam());
  }
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  fs::path package() const { return dir / "Demo.korvane"; }
  fs::path webcam() const { return package() / "recording" / "channel-4-webcam-0.mov"; }
  EditorState& state() { return *editor->state; }
  static QComboBox* menu(CameraInspectorDetail& view) { return view.findChild<QComboBox*>("filterPicker"); }
  static QString status(CameraInspectorDetail& view) {
    return view.row("Status") ? view.findChild<QLabel*>("filterStatus")->text() : QString();
  }
  bool ready() { return state().webcamFilterStatus().kind != WebcamFilterStatus::Kind::processing; }

  TempDir dir;
  std::unique_ptr<OpenedEditor> editor;
};

TEST_F(CameraInspectorTest, AChosenFilterIsOneStepAndItsCopyIsShownOnceReady) {
  CameraInspectorDetail view(state(), {});
  EXPECT_EQ(view.rowNames(), QStringList{"Filter"});
  ASSERT_NE(menu(view), nullptr);
  EXPECT_EQ(menu(view)->currentText(), "None");
  const std::size_t steps = state().undoStack().undoCount();

  emit menu(view)->activated(4);
  EXPECT_EQ(state().webcamFilter(), CameraFilter::blackAndWhite);
  EXPECT_EQ(state().undoStack().undoCount(), steps + 1);
  EXPECT_TRUE(status(view).startsWith("Filtering… ")) << status(view).toStdString();
  ASSERT_TRUE(pumpUntil([&] { return ready(); }));
  EXPECT_EQ(state().webcamFilterStatus(), WebcamFilterStatus::ready());
  EXPECT_EQ(view.rowNames(), QStringList{"Filter"});  // nothing to report
  const fs::path copy = package() / "recording" / "channel-4-webcam-0.blackAndWhite.mp4";
  EXPECT_EQ(state().effectiveWebcamURL(), copy);
  EXPECT_TRUE(fs::is_regular_file(copy));

  state().undo();
  EXPECT_EQ(state().webcamFilter(), CameraFilter::none);
  EXPECT_EQ(menu(view)->currentText(), "None");
  EXPECT_EQ(state().effectiveWebcamURL(), webcam());
}

TEST_F(CameraInspectorTest, TheImageBackgroundAsksForItsPictureAndShowsTheRunsFailure) {
  const fs::path notAPicture = dir / "notes.png";
  writeText(notAPicture, "not a picture");
  int asked = 0;
  CameraInspectorDetail view(state(), [&](QWidget*) -> std::optional<fs::path> {
    ++asked;
    return notAPicture;
  });
  emit menu(view)->activated(3);
  EXPECT_EQ(state().webcamFilter(), CameraFilter::imageBackground);
  EXPECT_EQ(view.rowNames(), (QStringList{"Filter", "Image"}));  // waiting for a picture: no run
  EXPECT_EQ(view.findChild<QLabel*>("backgroundImageName")->text(), "None");
  EXPECT_EQ(state().webcamFilterStatus(), WebcamFilterStatus::ready());

  view.findChild<QPushButton*>("chooseBackgroundImage")->click();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(state().webcamBackgroundImagePath(), notAPicture.string());
  EXPECT_EQ(view.findChild<QLabel*>("backgroundImageName")->text(), "notes.png");
  ASSERT_TRUE(pumpUntil([&] { return ready(); }));
  EXPECT_EQ(status(view).toStdString(),
            "Writer failed: Couldn't load background image at " + notAPicture.string());
  EXPECT_EQ(state().effectiveWebcamURL(), webcam());

  EXPECT_EQ(CameraInspectorDetail::statusText(WebcamFilterStatus::processing(0.426)), "Filtering… 42%");
  EXPECT_EQ(CameraInspectorDetail::statusText(WebcamFilterStatus::processing(1.5)), "Filtering… 100%");
}

}  // namespace
}  // namespace korvane::test
