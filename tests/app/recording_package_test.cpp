// A recording before anyone saves it: Save As suggests a name after when it was recorded, and
// file managers show its folder with its picture, as they show an imported project's.

#include <QThreadPool>

#include <gtest/gtest.h>

#include "app/app_windows.h"
#include "app/projects.h"
#include "app_fixture.h"
#include "editor/editor_services.h"

namespace fs = std::filesystem;

namespace korvane::test {
namespace {

using app::Application;

const char* const kIconEntry = "[Desktop Entry]\nIcon=./Preview.png\n";

class RecordingPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
  }
  void start(app::AppServices services) {
    application = std::make_unique<Application>(std::move(services));
    application->start();
  }
  void TearDown() override {
    // The preview pictures are made by jobs of no owner.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    application.reset();
  }
  // The real preview picture and folder icon writer.
  app::AppServices withFolderIcons() {
    app::AppServices services = harness.services();
    services.editorServices.writeThumbnail = EditorServices::standard().writeThumbnail;
    return services;
  }
  static bool hasFolderIcon(const fs::path& folder) {
    return fs::exists(folder / "Preview.png") && fs::exists(folder / ".directory") &&
           readText(folder / ".directory") == kIconEntry;
  }

  AppHarness harness;
  std::unique_ptr<Application> application;
};

// A recording made at 11:27 and saved at 11:32 is offered as made at 11:27, also when the save
// comes on the next day; without the recording's start (no metadata) the moment of saving stands in.
TEST_F(RecordingPackageTest, SaveAsSuggestsTheNameOfTheMomentTheRecordingStarted) {
  struct Case {
    const char* name;
    QDateTime recorded;  // invalid: no metadata.json
    QDateTime saved;
    const char* proposed;
  };
  const Case cases[] = {
      {"morning", QDateTime(QDate(2026, 12, 15), QTime(11, 27, 40)),
       QDateTime(QDate(2026, 12, 15), QTime(11, 32, 5)), "Screen Recording 2026-12-15 at 11.27 AM.korvane"},
      {"saved after midnight", QDateTime(QDate(2026, 12, 15), QTime(23, 58, 1)),
       QDateTime(QDate(2026, 12, 16), QTime(0, 3, 0)), "Screen Recording 2026-12-15 at 11.58 PM.korvane"},
      {"no metadata", QDateTime(), QDateTime(QDate(2026, 12, 15), QTime(14, 2, 0)),
       "Screen Recording 2026-12-15 at 2.02 PM.korvane"},
  };
  start(harness.services());
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = makeProject(harness.workingFolder / ("recording-" + std::to_string(index++)));
    if (c.recorded.isValid()) {
      const qint64 start = c.recorded.toMSecsSinceEpoch();
      writeText(
          folder / "recording" / "metadata.json",
          "{\"sessions\": [{\"durationMs\": 1000, \"processTimeStartMs\": 5000, \"processTimeEndMs\": 6000, "
          "\"unixStartMs\": " +
              std::to_string(start) + ", \"unixEndMs\": " + std::to_string(start + 1000) + "}]}");
    }
    harness.now = c.saved;
    auto* editor = application->openEditor(folder);
    ASSERT_TRUE(waitOpen(editor));
    harness.requests.clear();
    harness.answers.push_back(std::nullopt);  // the save dialog is cancelled
    application->saveProject();
    ASSERT_EQ(harness.requests.size(), 1u);
    EXPECT_EQ(harness.requests[0].proposedName, c.proposed);
    editor->closeWindow();
    settle();
  }
}

TEST_F(RecordingPackageTest, AFinishedRecordingsFolderShowsItsPicture) {
  start(withFolderIcons());
  ASSERT_NE(harness.panel, nullptr);
  const fs::path folder = makeProject(harness.workingFolder / "recording-1");
  ASSERT_FALSE(fs::exists(folder / ".directory"));
  harness.panel->finishRecordingInto(folder);
  ASSERT_EQ(application->editors().size(), 1u);
  EXPECT_EQ(application->currentEditor()->editorState().sessionDirectory(), folder);
  EXPECT_TRUE(pumpUntil([&] { return hasFolderIcon(folder); })) << "no save needed for the icon";
}

TEST_F(RecordingPackageTest, AnImportedProjectsFolderShowsItsPicture) {
  start(withFolderIcons());
  const fs::path bundle = harness.dir / "Demo.screenstudio";
  // As the import test's bundle, which the importer takes.
  writeText(bundle / "project.json", R"({"json": {"name": "Demo", "config": {"backgroundType": "system",
      "backgroundPaddingRatio": 8, "hideCursor": false},
      "scenes": [{"zoomRanges": [{"zoom": 2, "startTime": 200, "endTime": 900, "type": "follow-click-groups"}],
                  "slices": [{"timeScale": 1}]}]}})");
  writeMovie(bundle / "recording" / "channel-2-display-0.mp4", 1.0);
  writeText(bundle / "recording" / "metadata.json", R"({"recorders": [{"id": "channel-2-display",
      "type": "display", "sessions": [{"bounds": {"x": 0, "y": 0, "width": 160, "height": 90}}]}]})");
  harness.answers.push_back(bundle);
  application->importProject();
  ASSERT_TRUE(pumpUntil([&] { return application->importReportWindow() != nullptr; }));
  const fs::path package = application->importReportWindow()->report().sessionURL;
  EXPECT_TRUE(pumpUntil([&] { return hasFolderIcon(package); })) << "before the project is opened";
  EXPECT_TRUE(application->editors().empty());
}

}  // namespace
}  // namespace korvane::test
