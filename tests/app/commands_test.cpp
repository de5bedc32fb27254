// The menu commands, the import report, feedback and the settings window's storage tab.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "app/about_texts.h"
#include "app/app_windows.h"
#include "app/main_menu.h"
#include "app/projects.h"
#include "app/settings_window.h"
#include "app_fixture.h"
#include "tts/model_store.h"

namespace fs = std::filesystem;

namespace korvane::test {
namespace {

using app::Application;

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
  }
  void start() {
    application = std::make_unique<Application>(harness.services());
    application->start();
  }
  void TearDown() override { application.reset(); }

  ui::EditorWindowController* open(const fs::path& folder) {
    auto* editor = application->openEditor(makeProject(folder));
    EXPECT_TRUE(waitOpen(editor));
    return editor;
  }

  AppHarness harness;
  std::unique_ptr<Application> application;
};

TEST_F(CommandsTest, EditorCommandsBeepWithoutAnEditorExceptUndoRedoAndHistory) {
  start();
  application->showProjectInFileManager();
  application->copyCurrentFrame();
  application->copyTimelineElement();
  application->pasteTimelineElement();
  application->pasteTimelineProperties();
  EXPECT_EQ(harness.beeps, 5);
  application->undo();
  application->redo();
  application->showVersionHistory();
  application->saveProject();
  application->saveProjectAs();
  EXPECT_EQ(harness.beeps, 5);
  EXPECT_TRUE(harness.requests.empty());
}

TEST_F(CommandsTest, CopyCurrentFramePutsAPngOnTheClipboard) {
  start();
  QGuiApplication::clipboard()->clear();
  auto* editor = open(harness.dir / "Demo.korvane");
  editor->editorState().seek(0.5);
  application->copyCurrentFrame();
  // Made off the main thread: the command returns at once, and the picture comes later.
  const auto hasPng = [] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat("image/png");
  };
  EXPECT_FALSE(hasPng());
  ASSERT_TRUE(pumpUntil(hasPng));
  EXPECT_EQ(harness.beeps, 0);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  QImage png;
  ASSERT_TRUE(png.loadFromData(data->data("image/png"), "PNG"));
  EXPECT_EQ(png.width(), 1920) << "the snapshot's size";
  EXPECT_TRUE(data->hasImage());

  // No screen movie: nothing to render, a beep and the clipboard left alone.
  fs::create_directories(harness.dir / "Empty" / "recording");
  auto* empty = application->openEditor(harness.dir / "Empty");
  ASSERT_TRUE(waitOpen(empty));
  application->copyCurrentFrame();
  ASSERT_TRUE(pumpUntil([&] { return harness.beeps == 1; }));
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
}

TEST_F(CommandsTest, UndoRedoAndElementClipboard) {
  start();
  auto* editor = open(harness.dir / "Demo.korvane");
  EditorState& state = editor->editorState();
  application->undo();  // nothing to undo: no beep
  EXPECT_EQ(harness.beeps, 0);
  const bool before = state.showKeystrokes();
  state.edit([&] { state.setShowKeystrokes(!before); });
  application->undo();
  EXPECT_EQ(state.showKeystrokes(), before);
  application->redo();
  EXPECT_EQ(state.showKeystrokes(), !before);

  application->pasteTimelineElement();  // empty timeline clipboard
  EXPECT_EQ(harness.beeps, 1);
  application->showVersionHistory();
  EXPECT_EQ(editor->viewState().inspectorTab(), ui::InspectorTab::history);
  application->showProjectInFileManager();
  EXPECT_EQ(harness.revealed, std::vector<fs::path>{harness.dir / "Demo.korvane"});
  EXPECT_EQ(findMessageBox("revealFailedAlert"), nullptr);
  // Nothing could be shown: the user is told so, and why.
  harness.revealFails = "xdg-open is not installed.";
  application->showProjectInFileManager();
  QMessageBox* alert = findMessageBox("revealFailedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "Korvane could not open the file manager.");
  EXPECT_EQ(alert->informativeText(), "xdg-open is not installed.");
  alert->close();
  harness.revealFails.reset();

  // Saving a saved package writes in place and asks nothing.
  state.setProjectName("Renamed");
  application->saveProject();
  EXPECT_TRUE(fs::exists(harness.dir / "Demo.korvane" / "project.json"));
  EXPECT_TRUE(harness.requests.empty());
  EXPECT_EQ(editor->window()->windowTitle(), "Renamed");
}

TEST_F(CommandsTest, UndoGoesToAFocusedTextFieldElseToTheProjectWithoutWarnings) {
  start();
  auto* editor = open(harness.dir / "Demo.korvane");
  EditorState& state = editor->editorState();
  QAction* undo = application->mainMenu().action("Undo");
  ASSERT_NE(undo, nullptr);
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg) warnings << text;
      });
  QApplication::setActiveWindow(editor->window());
  const bool before = state.showKeystrokes();

  // A focused widget without an undo of its own (a button): the project's edit is undone.
  auto* button = new QPushButton("x", editor->window());
  button->show();
  button->setFocus();
  EXPECT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == button; }));
  state.edit([&] { state.setShowKeystrokes(!before); });
  undo->trigger();
  EXPECT_EQ(state.showKeystrokes(), before);

  // A focused text field: its typing is undone, the project is left alone.
  auto* field = new QLineEdit(editor->window());
  field->show();
  field->setFocus();
  EXPECT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; }));
  state.edit([&] { state.setShowKeystrokes(!before); });
  field->insert("typed");
  undo->trigger();
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(state.showKeystrokes(), !before);

  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

class FakeImporter : public app::ProjectImporter {
 public:
  std::optional<std::string> error;
  fs::path session;
  void importBundle(const fs::path&, std::function<void(Result)> done) override {
    if (error) return done(Result(*error));
    app::ImportReport report;
    report.sessionURL = session;
    report.imported = {"Screen recording"};
    report.partial = {{"Background", "approximated"}};
    report.unsupported = {"Motion blur"};
    done(Result(report));
  }
};

TEST_F(CommandsTest, ImportShowsTheImportersErrorOrItsReport) {
  auto importer = std::make_shared<FakeImporter>();
  importer->error = "The bundle does not contain a project.json file.";
  importer->session = makeProject(harness.workingFolder / "imported-1");
  harness.answers.push_back(harness.dir / "Demo.screenstudio");
  app::AppServices services = harness.services();
  services.importer = importer;
  application = std::make_unique<Application>(std::move(services));
  application->start();

  application->importProject();
  ASSERT_EQ(harness.requests.size(), 1u);
  EXPECT_EQ(harness.requests[0].message, "Select a Screen Studio project (.screenstudio bundle)");
  QMessageBox* alert = findMessageBox("importFailedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "The bundle does not contain a project.json file.");
  EXPECT_EQ(application->importReportWindow(), nullptr);
  EXPECT_TRUE(application->editors().empty());
  alert->close();

  importer->error.reset();
  harness.answers.push_back(harness.dir / "Demo.screenstudio");
  application->importProject();
  app::ImportReportWindow* report = application->importReportWindow();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->windowTitle(), "Import from Screen Studio");
  QPointer<app::ImportReportWindow> shown = report;
  report->findChild<QPushButton*>("openInEditorButton")->click();
  EXPECT_EQ(application->importReportWindow(), nullptr);
  // The report leaves the screen: left behind the editor, its Open in Editor would later open
  // the imported folder after the editor's Don't Save had deleted it.
  EXPECT_TRUE(!shown || !shown->isVisible());
  ASSERT_EQ(application->editors().size(), 1u);
  EXPECT_EQ(application->currentEditor()->editorState().sessionDirectory(), importer->session);
  EXPECT_TRUE(QSettings().value(app::kRecentProjectsKey).isNull()) << "an import is a temporary recording";

  // Every other way out of the report takes it off the screen too.
  const std::vector<std::pair<const char*, std::function<void(app::ImportReportWindow&)>>> ways = {
      {"Close", [](app::ImportReportWindow& w) { w.findChild<QPushButton*>("closeButton")->click(); }},
      {"the window's close box", [](app::ImportReportWindow& w) { w.close(); }},
      {"Escape", [](app::ImportReportWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }}};
  for (const auto& [way, leave] : ways) {
    harness.answers.push_back(harness.dir / "Demo.screenstudio");
    application->importProject();
    shown = application->importReportWindow();
    ASSERT_TRUE(shown && shown->isVisible()) << way;
    leave(*shown);
    EXPECT_EQ(application->importReportWindow(), nullptr) << way;
    EXPECT_TRUE(!shown || !shown->isVisible()) << way;
  }
  EXPECT_EQ(application->editors().size(), 1u);
}

TEST_F(CommandsTest, HelpOpensTheInstalledReadmeAndIsOffWithoutOne) {
  start();
  application->openGuide();
  ASSERT_EQ(harness.opened.size(), 1u);
  EXPECT_EQ(harness.opened[0], harness.dir / "doc/README.md");
  EXPECT_TRUE(application->mainMenu().action("Korvane Help")->isEnabled());
  EXPECT_EQ(application->mainMenu().action("Send Feedback..."), nullptr) << "no address to write to";
  EXPECT_EQ(findMessageBox("helpNotOpenedAlert"), nullptr);

  // A desktop with no program for the file: the opener starts, and only says later that it
  // found no program. The failure is told then, with where the help lies.
  application.reset();
  app::AppServices failing = harness.services();
  std::function<void(const QString&)> tellLater;
  failing.openFile = [&](const std::filesystem::path&, std::function<void(const QString&)> failed) {
    tellLater = std::move(failed);
  };
  application = std::make_unique<Application>(std::move(failing));
  application->start();
  application->openGuide();
  ASSERT_TRUE(tellLater);
  EXPECT_EQ(findMessageBox("helpNotOpenedAlert"), nullptr);
  tellLater("xdg-open could not open \"README.md\": no method available for opening 'README.md'");
  QMessageBox* alert = findMessageBox("helpNotOpenedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "Korvane Help could not be opened.");
  EXPECT_EQ(alert->informativeText().toStdString(),
            "No program on this desktop opens it. The help is the file \"" +
                (harness.dir / "doc/README.md").string() + "\".");
  alert->close();

  application.reset();
  app::AppServices services = harness.services();
  services.guide.clear();
  application = std::make_unique<Application>(std::move(services));
  application->start();
  EXPECT_FALSE(application->mainMenu().action("Korvane Help")->isEnabled());
  application->openGuide();
  EXPECT_EQ(harness.opened.size(), 1u);
}

TEST(InstalledGuide, TheInstalledReadmeOrTheOneBesideABuiltProgram) {
  TempDir dir;
  std::filesystem::create_directories(dir / "usr" / "bin");
  EXPECT_EQ(app::installedGuide(dir / "usr" / "bin"), std::filesystem::path());
  std::ofstream(dir / "usr" / "bin" / "README.md") << "# Korvane";
  EXPECT_EQ(app::installedGuide(dir / "usr" / "bin"), dir / "usr" / "bin" / "README.md");
  std::filesystem::create_directories(dir / "usr" / "share" / "doc" / "korvane");
  std::ofstream(dir / "usr" / "share" / "doc" / "korvane" / "README.md") << "# Korvane";
  EXPECT_EQ(app::installedGuide(dir / "usr" / "bin"),
            dir / "usr" / "share" / "doc" / "korvane" / "README.md");
}

TEST(ByteCount, DecimalUnits) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {1, "1 byte"},         {999, "999 bytes"},         {1000, "1 KB"},          {12'345, "12 KB"},
      {3'400'000, "3.4 MB"}, {1'234'567'890, "1.23 GB"}, {2'000'000'000, "2 GB"}, {999'999, "1 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(app::formatByteCount(bytes), text) << bytes;
}

class BrokenModel : public app::ModelStore {
 public:
  std::int64_t bytes = 1'234'567'890;
  std::int64_t installedBytes() const override { return bytes; }
  void deleteModel() override { throw std::system_error(std::make_error_code(std::errc::permission_denied)); }
};

QString text(QWidget* parent, const char* name) {
  return parent->findChild<QLabel*>(name)->text();
}

TEST(SettingsStorage, States) {
  TempDir dir;
  // Not installed.
  tts::ModelStore speech({dir / "resources", dir / "Models"});
  auto store = std::make_shared<app::FolderModelStore>(speech);
  app::SettingsWindow window(store);
  window.show();
  app::StorageSettingsView* tab = window.storage();
  EXPECT_EQ(window.windowTitle(), "Settings");
  EXPECT_EQ(window.size(), QSize(480, 340));
  EXPECT_EQ(text(tab, "modelStatus"), "Not installed");
  EXPECT_TRUE(tab->findChild<QLabel*>("modelSize")->isHidden());
  // One sentence, as narration's model page says it, pointing to the README's section (the help)
  // that describes the model set.
  EXPECT_EQ(text(tab, "modelAbout"),
            QString::fromUtf8("Korvane does not include narration's speech models; Help \u25B8 Korvane Help "
                              "tells, under \"What Korvane does not do\", what a model set holds and how one "
                              "is installed."));
  const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path();
  const std::string readme = readText(source / "README.md");
  EXPECT_NE(readme.find("\n## What Korvane does not do\n"), std::string::npos);
  EXPECT_NE(readme.find("(docs/speech-models.md)"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(source / "docs" / "speech-models.md"));
  EXPECT_FALSE(tab->findChild<QPushButton*>("deleteModelButton")->isEnabled());
  EXPECT_EQ(tab->findChild<QPushButton*>("deleteModelButton")->toolTip(),
            "No model is installed, so there is nothing to delete.");

  // Installed: the size is read when the tab is shown.
  fs::create_directories(dir / "Models" / "voice");
  std::ofstream(dir / "Models" / "voice" / "a.bin") << std::string(1'500'000, 'x');
  std::ofstream(dir / "Models" / "b.bin") << std::string(730'000, 'x');
  EXPECT_EQ(text(tab, "modelStatus"), "Not installed") << "not read again while shown";
  tab->refresh();
  EXPECT_EQ(text(tab, "modelStatus"), "Installed");
  EXPECT_EQ(text(tab, "modelSize"), "2.2 MB");
  EXPECT_TRUE(tab->findChild<QPushButton*>("deleteModelButton")->isEnabled());

  // Cancel changes nothing; Delete removes the folder.
  tab->findChild<QPushButton*>("deleteModelButton")->click();
  ASSERT_NE(tab->confirmation(), nullptr);
  EXPECT_EQ(tab->confirmation()->text(), "Delete the voice narration model?");
  EXPECT_EQ(
      tab->confirmation()->informativeText(),
      "This frees up about 2.2 MB. The next time you use Narration, the model will be downloaded again.");
  tab->confirmation()->findChild<QPushButton*>("cancelDeleteButton")->click();
  EXPECT_TRUE(fs::exists(dir / "Models"));
  tab->findChild<QPushButton*>("deleteModelButton")->click();
  tab->confirmation()->findChild<QPushButton*>("confirmDeleteButton")->click();
  EXPECT_FALSE(fs::exists(dir / "Models"));
  EXPECT_EQ(text(tab, "modelStatus"), "Not installed");
  EXPECT_FALSE(tab->findChild<QPushButton*>("deleteModelButton")->isEnabled());

  // While the models are being installed the deletion is refused and the folder stays.
  std::ofstream((fs::create_directories(dir / "Models"), dir / "Models" / "c.bin")) << "partial";
  bool installEnded = false;
  speech.install({"https://127.0.0.1:9/", {}}, {}, [&](const JobOutcome<void>&) { installEnded = true; });
  tab->refresh();
  tab->performDelete();
  EXPECT_EQ(
      text(tab, "deleteError"),
      "Couldn't delete model: The speech models can't be deleted while they are being installed. Cancel "
      "the installation or wait until it ends.");
  EXPECT_TRUE(fs::exists(dir / "Models" / "c.bin"));
  EXPECT_TRUE(pumpUntil([&] { return installEnded; }));

  // A refused deletion shows the error and keeps the size.
  app::SettingsWindow broken(std::make_shared<BrokenModel>());
  broken.show();
  broken.storage()->performDelete();
  EXPECT_EQ(text(broken.storage(), "deleteError"), "Couldn't delete model: Permission denied");
  EXPECT_FALSE(broken.storage()->findChild<QLabel*>("deleteError")->isHidden());
  EXPECT_EQ(text(broken.storage(), "modelSize"), "1.23 GB");
}

}  // namespace
}  // namespace korvane::test
