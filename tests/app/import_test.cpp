// File ▸ Import… with the application's own importer: a Screen Studio bundle made here (its
// JSON and a one-second movie of our writer) becomes a package in the working folder, the
// report window shows what came over, and "Open in Editor" opens the package, whose movie
// plays in the live preview. Failures show their text and leave nothing; a cancel from the
// progress window ends the import quietly.

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app_windows.h"
#include "app/editor_parts.h"
#include "app/project_import.h"
#include "app/projects.h"
#include "app_fixture.h"
#include "capture/session_folders.h"
#include "import/screen_studio_importer.h"
#include "ui/import/import_progress_view.h"
#include "ui/import/import_report_view.h"
#include "ui/preview/preview_frame_widget.h"

namespace fs = std::filesystem;

namespace korvane::test {
namespace {

using app::Application;

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
  }
  void start(app::AppServices services) {
    application = std::make_unique<Application>(std::move(services));
    application->start();
  }
  void TearDown() override { application.reset(); }

  fs::path makeBundle() {
    const fs::path bundle = harness.dir / "Demo.screenstudio";
    writeText(bundle / "project.json", R"({"json": {"name": "Demo", "config": {"backgroundType": "system",
        "backgroundPaddingRatio": 8, "hideCursor": false},
        "scenes": [{"zoomRanges": [{"zoom": 2, "startTime": 200, "endTime": 900, "type": "follow-click-groups"}],
                    "slices": [{"timeScale": 1}]}]}})");
    writeMovie(bundle / "recording" / "channel-2-display-0.mp4", 1.0);
    writeText(bundle / "recording" / "metadata.json", R"({"recorders": [{"id": "channel-2-display",
        "type": "display", "sessions": [{"bounds": {"x": 0, "y": 0, "width": 160, "height": 90}}]}]})");
    return bundle;
  }

  static QStringList labels(QWidget* section, const char* name) {
    QStringList out;
    for (QLabel* label : section->findChildren<QLabel*>(name)) out << label->text();
    return out;
  }

  AppHarness harness;
  std::unique_ptr<Application> application;
};

TEST_F(ImportTest, TheReportOpensAndTheImportedMovieOpensAndPlaysInTheEditor) {
  app::AppServices services = harness.services();
  services.editorParts = app::standardEditorParts();
  start(std::move(services));
  harness.answers.push_back(makeBundle());
  application->importProject();
  ASSERT_EQ(harness.requests.size(), 1u);
  EXPECT_EQ(harness.requests[0].message, "Select a Screen Studio project (.screenstudio bundle)");

  ASSERT_TRUE(pumpUntil([&] { return application->importReportWindow() != nullptr; }));
  ui::ImportReportView* report = application->importReportWindow();
  EXPECT_EQ(report->windowTitle(), "Import from Screen Studio");
  EXPECT_TRUE(report->isVisible());
  const fs::path package =
      harness.workingFolder / sessionFolderName(static_cast<std::time_t>(harness.now.toSecsSinceEpoch()));
  EXPECT_EQ(report->report().sessionURL, package);
  EXPECT_EQ(report->findChild<ui::MiddleElidedLabel*>("packageName")->fullText(),
            QString::fromStdString(package.filename().string()));
  QWidget* imported = report->findChild<QWidget*>("section:Imported");
  QWidget* partial = report->findChild<QWidget*>("section:Partial");
  QWidget* unsupported = report->findChild<QWidget*>("section:Not supported");
  ASSERT_TRUE(imported && partial && unsupported);
  EXPECT_EQ(report->findChild<QWidget*>("section:Not copied"), nullptr);
  EXPECT_EQ(labels(imported, "row"), (QStringList{QString::fromUtf8("\u2022 Background padding"),
                                                  QString::fromUtf8("\u2022 Cursor settings"),
                                                  QString::fromUtf8("\u2022 1 zoom region")}));
  EXPECT_EQ(labels(imported, "count"), QStringList{"(3)"});
  EXPECT_EQ(labels(partial, "count"), QStringList{"(2)"});
  EXPECT_EQ(labels(unsupported, "count"), QStringList{"(9)"});

  report->findChild<QPushButton*>("openInEditorButton")->click();
  EXPECT_EQ(application->importReportWindow(), nullptr);
  ASSERT_EQ(application->editors().size(), 1u);
  ui::EditorWindowController* editor = application->currentEditor();
  ASSERT_TRUE(waitOpen(editor));
  EditorState& state = editor->editorState();
  EXPECT_EQ(state.sessionDirectory(), package);
  EXPECT_NEAR(state.clock().duration(), 1.0, 0.05);
  EXPECT_EQ(state.zoomRegions().size(), 1u);
  EXPECT_DOUBLE_EQ(state.backgroundPadding(), 0.08);
  EXPECT_TRUE(QSettings().value(app::kRecentProjectsKey).isNull()) << "an import is a temporary recording";

  // The movie plays: the preview draws later and later pictures of it.
  auto* preview = editor->window()->findChild<ui::PreviewFrameWidget*>();
  ASSERT_NE(preview, nullptr);
  state.togglePlayPause();
  ASSERT_TRUE(state.clock().isPlaying());
  for (int step = 0; step < 60; ++step) harness.players.advanceAll(0.01);
  ASSERT_TRUE(pumpUntil([&] {
    const auto frame = preview->renderer().latestFrame();
    return frame && frame->error.empty() && frame->screenFrameTime && *frame->screenFrameTime >= 0.5;
  })) << "no picture of the movie past half a second";
  state.togglePlayPause();
}

TEST_F(ImportTest, AFailedImportShowsItsTextAndLeavesNothing) {
  start(harness.services());
  const fs::path bundle = harness.dir / "Broken.screenstudio";
  writeText(bundle / "project.json",
            R"({"json": {"config": {}, "scenes": [{"zoomRanges": [{"zoom": "2"}]}]}})");
  writeMovie(bundle / "recording" / "channel-2-display-0.mp4", 1.0);
  harness.answers.push_back(bundle);
  application->importProject();
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (alert = findMessageBox("importFailedAlert")) != nullptr; }));
  EXPECT_EQ(alert->text(),
            "The project.json could not be parsed: json.scenes[0].zoomRanges[0].zoom: expected number, found "
            "string");
  EXPECT_EQ(application->importReportWindow(), nullptr);
  EXPECT_TRUE(fs::is_empty(harness.workingFolder));
  alert->close();

  // A bundle with a camera movie but no screen movie is refused, not reported as imported to
  // open on an editor with no video.
  const fs::path cameraOnly = harness.dir / "CameraOnly.screenstudio";
  writeText(cameraOnly / "project.json", R"({"json": {"config": {}, "scenes": []}})");
  writeMovie(cameraOnly / "recording" / "channel-4-webcam-0.mp4", 1.0);
  harness.answers.push_back(cameraOnly);
  application->importProject();
  ASSERT_TRUE(pumpUntil([&] { return (alert = findMessageBox("importFailedAlert")) != nullptr; }));
  EXPECT_EQ(alert->text(),
            "The bundle does not contain a screen recording (recording/channel-2-display-0.mov or .mp4), so "
            "there is nothing to open in the editor.");
  EXPECT_EQ(application->importReportWindow(), nullptr);
  EXPECT_TRUE(fs::is_empty(harness.workingFolder));
  alert->close();

  // Cancelling the chooser does nothing.
  application->importProject();
  settle();
  EXPECT_EQ(findMessageBox("importFailedAlert"), nullptr);
}

TEST_F(ImportTest, TheProgressWindowFollowsTheCopyAndCancelsIt) {
  std::atomic<bool> stopped{false};
  app::AppServices services = harness.services();
  // An import that copies until it is told to stop.
  services.importer = std::make_shared<app::ScreenStudioProjectImporter>(
      [&stopped](const fs::path&, std::time_t, std::stop_token stop,
                 const JobProgress& progress) -> ImportReport {
        progress(0.25);
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stopped = true;
        throw ImportCancelled();
      },
      harness.services().now, std::chrono::milliseconds(0));
  start(std::move(services));
  harness.answers.push_back(harness.dir / "Long.screenstudio");
  application->importProject();

  ui::ImportProgressView* window = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* view = qobject_cast<ui::ImportProgressView*>(top); view && view->isVisible()) window = view;
    return window && window->progress() == 0.25;
  }));
  EXPECT_EQ(window->findChild<QLabel*>("title")->text(),
            QString::fromUtf8("Importing \u201CLong.screenstudio\u201D\u2026"));
  QPointer<ui::ImportProgressView> watched(window);
  window->findChild<QPushButton*>("cancelButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return watched.isNull(); }));
  EXPECT_TRUE(stopped);
  settle();
  EXPECT_EQ(findMessageBox("importFailedAlert"), nullptr);
  EXPECT_EQ(application->importReportWindow(), nullptr);
}

}  // namespace
}  // namespace korvane::test
