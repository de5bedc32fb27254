// Opening projects, the recent list, and saving with Save As.

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "app/main_menu.h"
#include "app/projects.h"
#include "app_fixture.h"

namespace fs = std::filesystem;

namespace korvane::test {
namespace {

using app::Application;

QStringList recent() {
  QSettings settings;
  return app::readRecentProjects(settings);
}

TEST(RecentProjects, ListRules) {
  clearSettings();
  QSettings settings;
  EXPECT_TRUE(app::readRecentProjects(settings).isEmpty());
  // Newest first, no duplicates, at most ten.
  for (int i = 0; i < 11; ++i) app::addRecentProject(settings, "/p/" + std::to_string(i) + ".korvane");
  QStringList list = app::readRecentProjects(settings);
  ASSERT_EQ(list.size(), 10);
  EXPECT_EQ(list.front(), "/p/10.korvane");
  EXPECT_EQ(list.back(), "/p/1.korvane");
  app::addRecentProject(settings, "/p/5.korvane");
  list = app::readRecentProjects(settings);
  EXPECT_EQ(list.size(), 10);
  EXPECT_EQ(list.front(), "/p/5.korvane");
  EXPECT_EQ(list.count("/p/5.korvane"), 1);

  // A list of one and a path with a comma come back from the settings file as they went in.
  app::clearRecentProjects(settings);
  app::addRecentProject(settings, "/p/a, b.korvane");
  settings.sync();
  QSettings reread;
  EXPECT_EQ(app::readRecentProjects(reread), QStringList{"/p/a, b.korvane"});

  // Anything but a list of texts reads as empty.
  settings.setValue(app::kRecentProjectsKey, 42);
  EXPECT_TRUE(app::readRecentProjects(settings).isEmpty());
  settings.setValue(app::kRecentProjectsKey, QVariantList{QString("/p/x"), 3});
  EXPECT_TRUE(app::readRecentProjects(settings).isEmpty());
}

TEST(HandedIn, FirstPathThatCanBeOpened) {
  TempDir dir;
  fs::create_directories(dir / "plain" / "recording");
  fs::create_directories(dir / "empty");
  std::ofstream(dir / "notes.txt") << "x";
  using Action = app::HandedIn::Action;
  struct Case {
    std::vector<fs::path> paths;
    std::optional<fs::path> opened;
    Action action = Action::open;
  };
  const Case cases[] = {
      {{dir / "notes.txt", dir / "A.korvane"}, dir / "A.korvane"},
      {{dir / "A.korvane", dir / "B.korvane"}, dir / "A.korvane"},
      {{dir / "Old.velmora"}, dir / "Old.velmora"},
      {{dir / "plain"}, dir / "plain"},
      {{dir / "empty"}, std::nullopt},
      {{dir / "Upper.KORVANE"}, std::nullopt},
      // A Screen Studio bundle goes through the importer, never edited in place.
      {{dir / "Demo.screenstudio"}, dir / "Demo.screenstudio", Action::import},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chosen = app::chooseHandedIn(c.paths);
    ASSERT_EQ(chosen.has_value(), c.opened.has_value()) << (c.paths.empty() ? "" : c.paths.front().string());
    if (!chosen) continue;
    EXPECT_EQ(chosen->path, *c.opened);
    EXPECT_EQ(chosen->action, c.action);
  }
}

TEST(OpenLastProject, NewestFolderOfTheWorkingFolder) {
  TempDir dir;
  std::string why;
  EXPECT_FALSE(app::newestRecording(dir / "missing", &why));
  EXPECT_EQ(why, "No recordings found");
  fs::create_directories(dir / "work" / ".hidden");
  std::ofstream(dir / "work" / "file.txt") << "x";
  EXPECT_FALSE(app::newestRecording(dir / "work", &why));
  EXPECT_EQ(why, "No recording directories found");

  const auto now = fs::file_time_type::clock::now();
  for (auto [name, age] : {std::pair{"recording-a", 30}, {"recording-b", 10}, {"recording-c", 20}}) {
    fs::create_directories(dir / "work" / name / "recording");
    std::ofstream(dir / "work" / name / "recording" / "channel-2-display-0.mov") << "movie";
    fs::last_write_time(dir / "work" / name, now - std::chrono::seconds(age));
  }
  fs::last_write_time(dir / "work" / ".hidden", now);
  EXPECT_EQ(app::newestRecording(dir / "work"), dir / "work" / "recording-b");

  // Newer folders without a recording (one left with only its preview image) are passed over.
  fs::create_directories(dir / "work" / "ghost");
  std::ofstream(dir / "work" / "ghost" / "Preview.png") << "png";
  fs::create_directories(dir / "work" / "empty" / "recording");
  fs::last_write_time(dir / "work" / "ghost", now);
  fs::last_write_time(dir / "work" / "empty", now);
  EXPECT_EQ(app::newestRecording(dir / "work"), dir / "work" / "recording-b");
}

TEST(TemporaryRecording, ComparedByPathComponents) {
  TempDir dir;
  fs::create_directories(dir / "InProgress" / "recording-1");
  fs::create_directories(dir / "InProgressOld" / "Saved.korvane");
  EXPECT_TRUE(app::isTemporaryRecording(dir / "InProgress", dir / "InProgress" / "recording-1"));
  EXPECT_TRUE(app::isTemporaryRecording(dir / "InProgress", dir / "InProgress" / "x" / ".." / "recording-1"));
  EXPECT_FALSE(app::isTemporaryRecording(dir / "InProgress", dir / "InProgressOld" / "Saved.korvane"));
  EXPECT_FALSE(app::isTemporaryRecording(dir / "InProgress", dir / "InProgress"));
}

TEST(ProposedName, TemporaryOrSaved) {
  const QDateTime afternoon(QDate(2025, 3, 4), QTime(15, 7));
  EXPECT_EQ(app::proposedPackageName(true, "recording-x", afternoon),
            "Screen Recording 2025-03-04 at 3.07 PM.korvane");
  EXPECT_EQ(app::proposedPackageName(true, "x", QDateTime(QDate(2025, 3, 4), QTime(0, 5))),
            "Screen Recording 2025-03-04 at 12.05 AM.korvane");
  EXPECT_EQ(app::proposedPackageName(false, "Demo", afternoon), "Demo.korvane");
  EXPECT_EQ(app::proposedPackageName(false, "Demo.korvane", afternoon), "Demo.korvane");
}

class ProjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
    application = std::make_unique<Application>(harness.services());
    application->start();
  }
  void TearDown() override { application.reset(); }

  ui::EditorWindowController* open(const fs::path& folder) {
    auto* editor = application->openEditor(makeProject(folder));
    EXPECT_TRUE(waitOpen(editor));
    return editor;
  }

  QStringList recentMenuTitles() {
    auto* editor = application->currentEditor();
    auto* menu = editor->window()->findChild<QMenu*>("openRecentMenu");
    QStringList titles;
    for (QAction* item : menu->actions()) titles << (item->isSeparator() ? "-" : item->text());
    return titles;
  }

  AppHarness harness;
  std::unique_ptr<Application> application;
};

TEST_F(ProjectsTest, OpenedPackagesEnterTheRecentListAndTheMenuButRecordingsDoNot) {
  open(harness.dir / "A.korvane");
  open(harness.dir / "B.korvane");
  open(harness.dir / "A.korvane");
  open(harness.workingFolder / "recording-1");
  EXPECT_EQ(recent(), (QStringList{QString::fromStdString((harness.dir / "A.korvane").string()),
                                   QString::fromStdString((harness.dir / "B.korvane").string())}));
  EXPECT_EQ(recentMenuTitles(), (QStringList{"A.korvane", "B.korvane", "-", "Clear Menu"}));
  application->clearRecentProjects();
  EXPECT_TRUE(recent().isEmpty());
  EXPECT_EQ(recentMenuTitles(), QStringList{"No Recent Projects"});
  EXPECT_FALSE(
      application->currentEditor()->window()->findChild<QMenu*>("openRecentMenu")->actions()[0]->isEnabled());
}

TEST_F(ProjectsTest, OpeningAProjectThatIsOpenBringsItsEditorForward) {
  auto* a = open(harness.dir / "A.korvane");
  open(harness.dir / "B.korvane");
  // The same folder, also when named another way: its editor, not a second one on the same files.
  fs::create_directory_symlink(harness.dir / "A.korvane", harness.dir / "Link.korvane");
  for (const fs::path& again : {harness.dir / "A.korvane", harness.dir / "B.korvane" / ".." / "A.korvane",
                                harness.dir / "Link.korvane"}) {
    SCOPED_TRACE(again);
    EXPECT_EQ(application->openEditor(again), a);
    EXPECT_EQ(application->editors().size(), 2u);
    EXPECT_EQ(application->editors().back().get(), a);
    EXPECT_TRUE(a->window()->isVisible());
    EXPECT_EQ(recent().front(), QString::fromStdString(again.string()));
  }
}

TEST_F(ProjectsTest, OpenProjectAndOpenLastProject) {
  // No recording in the working folder: nothing opens, and the user is told why.
  application->openLastProject();
  EXPECT_TRUE(application->editors().empty());
  QMessageBox* alert = findMessageBox("noLastProjectAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "There is no recording to open.");
  EXPECT_TRUE(alert->informativeText().contains(QString::fromStdString(harness.workingFolder.string())))
      << alert->informativeText().toStdString();
  alert->close();

  // Cancelled: nothing opens.
  harness.answers.push_back(std::nullopt);
  application->openProject();
  EXPECT_TRUE(application->editors().empty());
  ASSERT_EQ(harness.requests.size(), 1u);
  EXPECT_EQ(harness.requests[0].message, "Select a Korvane project (.korvane) or recording folder");

  harness.answers.push_back(makeProject(harness.dir / "Chosen.korvane"));
  application->openProject();
  ASSERT_EQ(application->editors().size(), 1u);
  EXPECT_EQ(application->currentEditor()->editorState().sessionDirectory(), harness.dir / "Chosen.korvane");

  const auto now = fs::file_time_type::clock::now();
  makeProject(harness.workingFolder / "recording-old");
  makeProject(harness.workingFolder / "recording-new");
  fs::last_write_time(harness.workingFolder / "recording-old", now - std::chrono::seconds(60));
  fs::last_write_time(harness.workingFolder / "recording-new", now);
  application->openLastProject();
  EXPECT_EQ(application->editors().back()->editorState().sessionDirectory(),
            harness.workingFolder / "recording-new");
}

TEST_F(ProjectsTest, SaveAsMovesATemporaryRecordingIntoAPackage) {
  const fs::path source = harness.workingFolder / "recording-1";
  auto* editor = open(source);
  editor->editorState().setProjectName("recording-1");
  const fs::path destination = harness.dir / "Saved.korvane";
  harness.answers.push_back(harness.dir / "Saved");  // the extension is added

  application->saveProject();  // a temporary recording asks where to save it
  ASSERT_EQ(harness.requests.size(), 1u);
  EXPECT_EQ(harness.requests[0].kind, app::FileRequest::Kind::saveFolder);
  EXPECT_EQ(harness.requests[0].message, "Save project as a Korvane package");
  EXPECT_EQ(harness.requests[0].proposedName, "Screen Recording 2025-03-04 at 3.07 PM.korvane");

  EXPECT_TRUE(fs::exists(destination / "project.json"));
  EXPECT_TRUE(fs::exists(destination / "recording" / "channel-2-display-0.mp4"));
  EXPECT_FALSE(fs::exists(source)) << "the temporary recording is moved";
  EXPECT_EQ(harness.revealed, std::vector<fs::path>{destination});
  ASSERT_EQ(application->editors().size(), 1u);
  auto* reopened = application->currentEditor();
  EXPECT_NE(reopened, editor);
  EXPECT_EQ(reopened->editorState().sessionDirectory(), destination);
  EXPECT_EQ(recent(), QStringList{QString::fromStdString(destination.string())});
  // The old editor's late close notice leaves the reopened one alone.
  settle();
  EXPECT_EQ(application->editors().size(), 1u);
  EXPECT_EQ(application->currentEditor(), reopened);
  EXPECT_TRUE(reopened->window()->isVisible());
}

// The package is shown in the file manager after Save As; on a desktop where nothing can show
// it, the save still reads as done: no warning about the file manager comes up over it.
TEST_F(ProjectsTest, SaveAsWarnsOfNothingWhenTheFileManagerCannotShowThePackage) {
  // As xdg-open does, the failure is told later, once the opener ended.
  application.reset();
  app::AppServices services = harness.services();
  std::vector<fs::path> revealed;
  services.revealInFileManager = [&revealed](const fs::path& item,
                                             std::function<void(const QString&)> failed) {
    revealed.push_back(item);
    QTimer::singleShot(0, [failed] { failed("xdg-open could not open \"/tmp\": no method available"); });
  };
  application = std::make_unique<Application>(std::move(services));
  application->start();
  auto* editor = open(harness.workingFolder / "recording-1");
  const fs::path destination = harness.dir / "Saved.korvane";
  ASSERT_TRUE(application->saveProjectAs(editor, destination));
  settle();
  EXPECT_EQ(revealed, std::vector<fs::path>{destination});
  EXPECT_EQ(findMessageBox("revealFailedAlert"), nullptr);
  ASSERT_EQ(application->editors().size(), 1u);
  EXPECT_EQ(application->currentEditor()->editorState().sessionDirectory(), destination);
  // Asked for, the failure is still told.
  application->showProjectInFileManager();
  settle();
  QMessageBox* alert = findMessageBox("revealFailedAlert");
  ASSERT_NE(alert, nullptr);
  alert->close();
}

TEST_F(ProjectsTest, SaveAsLeavesNoGhostOfTheRecordingBehindItsBackgroundWork) {
  // The real preview image writer, started by the save that Save As makes.
  application.reset();
  app::AppServices services = harness.services();
  services.editorServices.writeThumbnail = EditorServices::standard().writeThumbnail;
  application = std::make_unique<Application>(services);
  application->start();
  const fs::path source = harness.workingFolder / "recording-1";
  const fs::path destination = harness.dir / "Saved.korvane";
  auto* editor = open(source);
  ASSERT_TRUE(application->saveProjectAs(editor, destination));

  // Every job done: the recording's folder is gone for good and its preview image went with
  // the project, so Open Last Project finds nothing to open.
  QThreadPool::globalInstance()->waitForDone();
  settle();
  EXPECT_FALSE(fs::exists(source));
  EXPECT_TRUE(fs::exists(destination / "Preview.png"));
  EXPECT_EQ(readText(destination / ".directory"), "[Desktop Entry]\nIcon=./Preview.png\n")
      << "the folder icon";
  application->openLastProject();
  EXPECT_EQ(application->editors().size(), 1u);
  EXPECT_EQ(application->currentEditor()->editorState().sessionDirectory(), destination);
  if (QMessageBox* alert = findMessageBox("noLastProjectAlert")) alert->close();

  // Save As of that package to another: both keep their preview image.
  const fs::path copy = harness.dir / "Copy.korvane";
  fs::remove(destination / "Preview.png");
  ASSERT_TRUE(application->saveProjectAs(application->currentEditor(), copy));
  QThreadPool::globalInstance()->waitForDone();
  settle();
  EXPECT_TRUE(fs::exists(destination / "Preview.png"));
  EXPECT_TRUE(fs::exists(copy / "Preview.png"));
  EXPECT_EQ(readText(copy / ".directory"), "[Desktop Entry]\nIcon=./Preview.png\n");
}

TEST_F(ProjectsTest, OpenRecentListsOnlyFoldersThatHoldARecording) {
  open(harness.dir / "A.korvane");
  open(harness.dir / "B.korvane");
  fs::remove_all(harness.dir / "A.korvane" / "recording");
  application->clearRecentProjects();
  QSettings().setValue(app::kRecentProjectsKey,
                       QStringList{QString::fromStdString((harness.dir / "A.korvane").string()),
                                   QString::fromStdString((harness.dir / "B.korvane").string()),
                                   QString::fromStdString((harness.dir / "Gone.korvane").string())});
  application->mainMenu().rebuildRecentMenus();
  EXPECT_EQ(recentMenuTitles(), (QStringList{"B.korvane", "-", "Clear Menu"}));
}

TEST_F(ProjectsTest, SaveAsReplacesAnOtherPackageOnlyWhenTheCopyIsWhole) {
  auto* editor = open(harness.dir / "Demo.korvane");
  const fs::path destination = harness.dir / "Other.korvane";
  fs::create_directories(destination);
  std::ofstream(destination / "keep.txt") << "old";

  // A special file the copy cannot take: the old destination stays as it was.
  ASSERT_EQ(mkfifo((harness.dir / "Demo.korvane" / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(application->saveProjectAs(editor, destination));
  EXPECT_TRUE(fs::exists(destination / "keep.txt"));
  EXPECT_FALSE(fs::exists(destination / "project.json"));
  EXPECT_NE(findMessageBox("saveAsFailedAlert"), nullptr) << "the user is told";
  for (const auto& entry : fs::directory_iterator(harness.dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".Other"))
        << "no staging copy left: " << entry.path();
  EXPECT_EQ(application->currentEditor(), editor);

  fs::remove(harness.dir / "Demo.korvane" / "pipe");
  EXPECT_TRUE(application->saveProjectAs(application->currentEditor(), destination));
  EXPECT_FALSE(fs::exists(destination / "keep.txt"));
  EXPECT_TRUE(fs::exists(destination / "project.json"));
  EXPECT_TRUE(fs::exists(harness.dir / "Demo.korvane" / "project.json")) << "a saved source stays";
}

TEST_F(ProjectsTest, SaveAsRefusesItsOwnPackageAndStopsWhenSavingFails) {
  const fs::path source = harness.dir / "Demo.korvane";
  auto* editor = open(source);
  for (const fs::path& inside : {source, source / "Copy.korvane"}) {
    SCOPED_TRACE(inside);
    EXPECT_FALSE(application->saveProjectAs(editor, inside));
    EXPECT_FALSE(fs::exists(source / "Copy.korvane"));
    QMessageBox* alert = findMessageBox("saveAsFailedAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().contains("cannot be saved into its own package"))
        << alert->informativeText().toStdString();
    alert->close();
  }

  // The project file cannot be written (a folder stands in its place): nothing is copied.
  fs::remove(source / "project.json");
  fs::create_directories(source / "project.json" / "in-the-way");
  EXPECT_FALSE(application->saveProjectAs(editor, harness.dir / "Copy.korvane"));
  EXPECT_FALSE(fs::exists(harness.dir / "Copy.korvane"));
  QMessageBox* alert = findMessageBox("saveAsFailedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->informativeText().contains("Is a directory")) << alert->informativeText().toStdString();
  EXPECT_EQ(application->currentEditor(), editor);
}

TEST_F(ProjectsTest, AFolderWithoutARecordingIsRefusedWithAMessageAndNotRemembered) {
  const fs::path documents = harness.dir / "Documents";
  fs::create_directories(documents / "notes");
  const fs::path emptied = harness.dir / "Emptied.korvane";
  fs::create_directories(emptied / "recording");
  std::ofstream(emptied / "project.json") << "{}";
  const std::vector<std::function<void()>> ways = {
      [&] {
        harness.answers.push_back(documents);
        application->openProject();
      },
      [&] { application->openRecentProject(QString::fromStdString(emptied.string())); },
      [&] { application->openHandedIn({emptied}); },
  };
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(i);
    ways[i]();
    QMessageBox* alert = findMessageBox("noRecordingAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->text().endsWith(QString::fromUtf8("\u201d holds no recording.")))
        << alert->text().toStdString();
    EXPECT_TRUE(alert->informativeText().contains("Choose another folder."));
    alert->close();
    settle();
    EXPECT_TRUE(application->editors().empty());
    EXPECT_TRUE(recent().isEmpty());
  }
}

// A recording whose screen sent no picture keeps its sound and telemetry: its folder opens
// however it is chosen, on its sound, and stays in the recent list.
TEST_F(ProjectsTest, ARecordingWithItsSoundButNoScreenMovieReopens) {
  const fs::path package = harness.dir / "Sound.korvane";
  writeAudio(package / "recording" / "channel-3-microphone-0.m4a", 1.5);
  writeText(package / "recording" / "metadata.json", "{}");
  const fs::path recording = harness.workingFolder / "recording-sound";
  writeAudio(recording / "recording" / "channel-1-system-audio-0.m4a", 1.5);
  const std::vector<std::pair<fs::path, std::function<void()>>> ways = {
      {package,
       [&] {
         harness.answers.push_back(package);
         application->openProject();
       }},
      {package, [&] { application->openRecentProject(QString::fromStdString(package.string())); }},
      {package, [&] { application->openHandedIn({package}); }},
      {recording, [&] { application->openLastProject(); }},
  };
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [folder, way] = ways[i];
    way();
    EXPECT_EQ(findMessageBox("noRecordingAlert"), nullptr);
    EXPECT_EQ(findMessageBox("noLastProjectAlert"), nullptr);
    ui::EditorWindowController* editor = application->currentEditor();
    ASSERT_TRUE(waitOpen(editor));
    EXPECT_EQ(editor->editorState().sessionDirectory(), folder);
    EXPECT_NEAR(editor->editorState().clock().duration(), 1.5, 0.1);
    editor->closeWindow();
    settle();
  }
  QSettings settings;
  EXPECT_EQ(app::openableRecentProjects(settings), QStringList{QString::fromStdString(package.string())});
}

// A project that is no longer where it was (a recent one moved or deleted since, a mistyped
// path) is told as missing, with where it was looked for; not as a folder without a recording.
TEST_F(ProjectsTest, AProjectThatIsGoneIsToldAsMissing) {
  const fs::path gone = harness.dir / "Moved Away.korvane";
  const std::vector<std::function<void()>> ways = {
      [&] { application->openRecentProject(QString::fromStdString(gone.string())); },
      [&] { application->openHandedIn({gone}); },
  };
  for (std::size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(i);
    ways[i]();
    EXPECT_EQ(findMessageBox("noRecordingAlert"), nullptr);
    QMessageBox* alert = findMessageBox("projectMissingAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QString::fromUtf8("\u201cMoved Away.korvane\u201d could not be found."));
    EXPECT_EQ(alert->informativeText(),
              QString::fromUtf8(
                  "Nothing is at \u201c%1\u201d any more: it may have been moved, renamed or deleted.")
                  .arg(QString::fromStdString(gone.string())));
    alert->close();
    settle();
    EXPECT_TRUE(application->editors().empty());
  }
}

TEST_F(ProjectsTest, HandedInBundleGoesToTheImporter) {
  application->openHandedIn({harness.dir / "Demo.screenstudio"});
  EXPECT_TRUE(application->editors().empty());
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (alert = findMessageBox("importFailedAlert")) != nullptr; }));
  EXPECT_EQ(alert->text(), "The bundle does not contain a project.json file.");
}

}  // namespace
}  // namespace korvane::test
