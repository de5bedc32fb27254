// The main menu on the editor windows, and when the application may quit.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "app/settings_window.h"
#include "app_fixture.h"

namespace korvane::test {
namespace {

using app::Application;

struct Item {
  const char* title;  // nullptr: a separator
  const char* keys;   // portable text of the shortcut, "" for none
  bool enabled;
};

// The menus as a user sees them on an editor window, laid out as GNOME's and KDE's
// applications lay theirs out: no application menu; Quit last under File, Settings under
// Edit, help and About under Help; F1 for help, F11 for full screen; every title with its Alt
// mnemonic. Nothing that can do nothing here (hiding the application, updating it) is shown.
const std::vector<std::pair<QString, std::vector<Item>>>& expectedMenus() {
  static const std::vector<std::pair<QString, std::vector<Item>>> menus = {
      {"&File",
       {{"Open Recent", "", true},
        {nullptr, "", false},
        {"Open Project...", "Ctrl+O", true},
        {"Open Last Project", "Ctrl+Alt+Shift+Z", true},
        {"Show Project in File Manager", "", true},
        {nullptr, "", false},
        {"Import...", "", true},
        {nullptr, "", false},
        {"Save Project", "Ctrl+S", true},
        {"Save Project As...", "Ctrl+Shift+S", true},
        {"Version History...", "", true},
        {nullptr, "", false},
        {"Export...", "Ctrl+E", false},
        {nullptr, "", false},
        {"Close Window", "Ctrl+W", true},
        {"Quit", "Ctrl+Q", true}}},
      {"&Edit",
       {{"Undo", "Ctrl+Z", true},
        {"Redo", "Ctrl+Shift+Z", true},
        {nullptr, "", false},
        {"Cut", "Ctrl+X", true},
        {"Copy", "Ctrl+C", true},
        {"Paste", "Ctrl+V", true},
        {"Select All", "Ctrl+A", true},
        {nullptr, "", false},
        {"Copy Current Frame", "Ctrl+Shift+C", true},
        {nullptr, "", false},
        {"Copy Element", "Ctrl+Alt+C", true},
        {"Paste Element", "Ctrl+Alt+V", true},
        {"Paste Properties", "Ctrl+Shift+V", true},
        {nullptr, "", false},
        {"Settings...", "Ctrl+,", true}}},
      {"&Recording",
       {{"Start Recording", "Ctrl+R", true},
        {"Stop Recording", "Ctrl+Shift+R", false},
        {nullptr, "", false},
        {"Pause/Resume", "Ctrl+P", false},
        {"Cancel Recording", "", false},
        {nullptr, "", false},
        {"Show Recording Controls", "", true}}},
      {"&View",
       {{"Toggle Full Screen", "F11", true}, {nullptr, "", false}, {"Show Teleprompter", "Ctrl+T", true}}},
      {"&Window", {{"Minimize", "Ctrl+M", true}, {"Maximize", "", true}}},
      {"&Help", {{"Korvane Help", "F1", true}, {nullptr, "", false}, {"About Korvane", "", true}}},
  };
  return menus;
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
    application = std::make_unique<Application>(harness.services());
    application->start();
  }
  void TearDown() override { application.reset(); }

  ui::EditorWindowController* open(const std::string& name) {
    auto* editor = application->openEditor(makeProject(harness.dir / name));
    EXPECT_TRUE(waitOpen(editor));
    return editor;
  }

  AppHarness harness;
  std::unique_ptr<Application> application;
};

TEST_F(AppTest, EditorWindowCarriesTheWholeMenuWithItsShortcuts) {
  auto* editor = open("Demo.korvane");
  QMenuBar* bar = editor->window()->findChild<QMenuBar*>("mainMenuBar");
  ASSERT_NE(bar, nullptr);
  const QList<QAction*> menus = bar->actions();
  const auto& expected = expectedMenus();
  ASSERT_EQ(menus.size(), qsizetype(expected.size()));
  std::set<QString> shortcuts;
  for (std::size_t m = 0; m < expected.size(); ++m) {
    SCOPED_TRACE(expected[m].first.toStdString());
    EXPECT_EQ(menus[qsizetype(m)]->text(), expected[m].first);
    EXPECT_TRUE(menus[qsizetype(m)]->menu()->toolTipsVisible());
    const QList<QAction*> items = menus[qsizetype(m)]->menu()->actions();
    ASSERT_EQ(items.size(), qsizetype(expected[m].second.size()));
    for (std::size_t i = 0; i < std::size_t(items.size()); ++i) {
      const Item& want = expected[m].second[i];
      QAction* item = items[qsizetype(i)];
      if (!want.title) {
        EXPECT_TRUE(item->isSeparator()) << "item " << i;
        continue;
      }
      SCOPED_TRACE(want.title);
      EXPECT_EQ(item->text(), QString::fromUtf8(want.title));
      EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText), want.keys);
      EXPECT_EQ(item->isEnabled(), want.enabled);
      // An item that is off says why.
      if (!want.enabled) {
        EXPECT_FALSE(item->toolTip().isEmpty());
        EXPECT_NE(item->toolTip(), item->text());
      }
      if (*want.keys) {
        EXPECT_EQ(item->shortcutContext(), Qt::ApplicationShortcut);
        EXPECT_TRUE(shortcuts.insert(want.keys).second) << "shortcut used twice: " << want.keys;
      }
    }
  }
}

TEST_F(AppTest, ThePanelsMenuButtonReachesProjectsSettingsAndQuitWithoutAnEditor) {
  // A project opened once, then closed: only the panel is left.
  auto* editor = open("Demo.korvane");
  editor->closeWindow();
  settle();
  ASSERT_TRUE(application->editors().empty());
  ASSERT_NE(harness.panel, nullptr);
  QMenu* menu = harness.panel->applicationMenu();
  ASSERT_NE(menu, nullptr);
  QStringList titles;
  for (QAction* item : menu->actions()) titles << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(titles, (QStringList{"Open Project...", "Open Recent", "Open Last Project", "Import...", "-",
                                 "Settings...", "About Korvane", "-", "Quit"}));
  QMenu* recent = menu->findChild<QMenu*>("openRecentMenu");
  ASSERT_NE(recent, nullptr);
  ASSERT_FALSE(recent->actions().isEmpty());
  EXPECT_EQ(recent->actions().first()->text(), "Demo.korvane");

  auto item = [&](const QString& title) {
    for (QAction* action : menu->actions())
      if (action->text() == title) return action;
    return static_cast<QAction*>(nullptr);
  };
  recent->actions().first()->trigger();
  ASSERT_EQ(application->editors().size(), 1u);
  application->currentEditor()->closeWindow();
  settle();

  harness.answers.push_back(makeProject(harness.dir / "Other.korvane"));
  item("Open Project...")->trigger();
  EXPECT_EQ(harness.requests.size(), 1u);
  ASSERT_EQ(application->editors().size(), 1u);
  application->currentEditor()->closeWindow();
  settle();

  item("Settings...")->trigger();
  ASSERT_NE(application->settingsWindow(), nullptr);
  EXPECT_TRUE(application->settingsWindow()->isVisible());
  item("About Korvane")->trigger();
  ASSERT_NE(application->aboutWindow(), nullptr);
  item("Quit")->trigger();
  EXPECT_EQ(harness.quits, 1);
}

TEST_F(AppTest, QuitRule) {
  // Nothing open: quits.
  EXPECT_TRUE(application->requestQuit());
  EXPECT_EQ(harness.quits, 1);

  // An editor without changes: quits.
  auto* editor = open("Demo.korvane");
  EXPECT_TRUE(application->requestQuit());
  EXPECT_EQ(harness.quits, 2);

  // Unsaved changes: the editor's save prompt comes up and nothing quits, whatever window
  // has the focus, even none.
  editor->editorState().setHasUnsavedChanges(true);
  for (QWidget* focus : {static_cast<QWidget*>(editor->window()), application->recordingPanelWindow(),
                         static_cast<QWidget*>(nullptr)}) {
    if (focus) {
      focus->show();
      QApplication::setActiveWindow(focus);
    } else {
      QApplication::setActiveWindow(nullptr);
    }
    EXPECT_FALSE(application->requestQuit());
    EXPECT_EQ(harness.quits, 2);
    QMessageBox* prompt = editor->window()->findChild<QMessageBox*>("savePrompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(editor->window()->isVisible());
    prompt->reject();
    settle();
    EXPECT_EQ(editor->window()->findChild<QMessageBox*>("savePrompt"), nullptr);
  }

  // A running recording is finished before the application quits.
  editor->editorState().setHasUnsavedChanges(false);
  application->appState().setIsRecording(true);
  EXPECT_TRUE(application->requestQuit());
  EXPECT_EQ(harness.finishedRecordings, 1);
  EXPECT_FALSE(application->appState().isRecording());
  EXPECT_EQ(harness.quits, 3);
}

// Closing an editor shows the panel; a late close notice of an editor already let go
// releases nothing.
TEST_F(AppTest, ClosedEditorShowsThePanelAndStaleNoticesAreIgnored) {
  auto* first = open("First.korvane");
  EXPECT_FALSE(application->recordingPanelWindow()->isVisible()) << "opening an editor hides the panel";
  auto* second = open("Second.korvane");
  ASSERT_EQ(application->editors().size(), 2u);

  // A notice from an editor that is no longer held changes nothing.
  ui::EditorWindowController::Options options;
  options.services = harness.services().editorServices;
  auto stray = std::make_unique<ui::EditorWindowController>(harness.dir / "Stray", options);
  emit stray->editorWindowClosed();
  QCoreApplication::processEvents();
  EXPECT_EQ(application->editors().size(), 2u);

  first->closeWindow();
  EXPECT_TRUE(pumpUntil([&] { return application->editors().size() == 1; }));
  EXPECT_EQ(application->currentEditor(), second);
  EXPECT_FALSE(application->recordingPanelWindow()->isVisible()) << "an editor is still open";
  emit second->editorWindowClosed();  // a second notice of the same editor only
  second->closeWindow();
  EXPECT_TRUE(pumpUntil([&] { return application->editors().empty(); }));
  EXPECT_TRUE(application->recordingPanelWindow()->isVisible());
}

// The panel closes the settings window by identity: an editor of a project named
// "Settings demo" stays open.
TEST_F(AppTest, ShowingThePanelClosesTheSettingsWindowOnly) {
  auto* editor = open("Settings demo.korvane");
  application->showSettings();
  ASSERT_NE(application->settingsWindow(), nullptr);
  application->showHUD();
  settle();
  EXPECT_EQ(application->settingsWindow(), nullptr);
  EXPECT_TRUE(editor->window()->isVisible());
  EXPECT_TRUE(editor->window()->windowTitle().startsWith("Settings demo"));

  // Settings twice: one window.
  application->showSettings();
  app::SettingsWindow* settings = application->settingsWindow();
  application->showSettings();
  EXPECT_EQ(application->settingsWindow(), settings);
}

}  // namespace
}  // namespace korvane::test
