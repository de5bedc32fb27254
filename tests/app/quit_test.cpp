// Quitting while projects hold unsaved changes.

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app_fixture.h"

namespace korvane::test {
namespace {

using app::Application;

class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
    app::AppServices services = harness.services();
    services.editorServices.autoSaveInterval = autoSaveInterval;
    application = std::make_unique<Application>(std::move(services));
    application->start();
  }
  void TearDown() override { application.reset(); }

  ui::EditorWindowController* open(const std::string& name) {
    auto* editor = application->openEditor(makeProject(harness.dir / name));
    EXPECT_TRUE(waitOpen(editor));
    return editor;
  }

  std::chrono::milliseconds autoSaveInterval{30000};
  AppHarness harness;
  std::unique_ptr<Application> application;
};

QMessageBox* savePromptOf(ui::EditorWindowController* editor) {
  QMessageBox* prompt = editor->window() ? editor->window()->findChild<QMessageBox*>("savePrompt") : nullptr;
  return prompt && prompt->isVisible() ? prompt : nullptr;
}

// Quit with unsaved changes in several projects asks about each in turn, and quits once every
// answer let its window close; Cancel, or a save that fails, ends the quit for good.
TEST_F(QuitTest, QuitAsksEachUnsavedProjectInTurnThenQuits) {
  auto* first = open("First.korvane");
  auto* second = open("Second.korvane");
  auto* clean = open("Clean.korvane");
  first->editorState().setHasUnsavedChanges(true);
  second->editorState().setHasUnsavedChanges(true);
  const auto promptOf = savePromptOf;
  auto answer = [&](ui::EditorWindowController* editor, const char* button) {
    QMessageBox* prompt = promptOf(editor);
    ASSERT_NE(prompt, nullptr);
    auto* chosen = prompt->findChild<QAbstractButton*>(button);
    ASSERT_NE(chosen, nullptr);
    chosen->click();
  };

  // Cancel at the first question: nothing quits, and a window closed later does not bring
  // the quit back.
  EXPECT_FALSE(application->requestQuit());
  ASSERT_NE(promptOf(first), nullptr);
  EXPECT_EQ(promptOf(second), nullptr) << "one question at a time";
  answer(first, "cancelButton");
  ASSERT_TRUE(pumpUntil([&] { return promptOf(first) == nullptr; }));
  clean->window()->close();
  ASSERT_TRUE(pumpUntil([&] { return application->editors().size() == 2u; }));
  settle();
  EXPECT_EQ(promptOf(first), nullptr);
  EXPECT_EQ(promptOf(second), nullptr);
  EXPECT_EQ(harness.quits, 0);

  // Quit again: Don't Save for the first, Save for the second, then the application quits.
  EXPECT_FALSE(application->requestQuit());
  answer(first, "dontSaveButton");
  ASSERT_TRUE(pumpUntil([&] { return promptOf(second) != nullptr; }));
  EXPECT_EQ(harness.quits, 0);
  answer(second, "saveButton");
  ASSERT_TRUE(pumpUntil([&] { return harness.quits == 1; }));
  EXPECT_TRUE(std::filesystem::exists(harness.dir / "Second.korvane" / "project.json"));
  EXPECT_TRUE(application->editors().empty());
}

// A save that fails at the quit's question keeps the window and ends the quit.
TEST_F(QuitTest, QuitEndsWhenTheSaveFails) {
  auto* editor = open("Locked.korvane");
  editor->editorState().setHasUnsavedChanges(true);
  // A folder where project.json should go: the file cannot be written.
  const std::filesystem::path package = harness.dir / "Locked.korvane";
  std::filesystem::remove(package / "project.json");
  std::filesystem::create_directories(package / "project.json" / "in-the-way");
  EXPECT_FALSE(application->requestQuit());
  QMessageBox* prompt = editor->window()->findChild<QMessageBox*>("savePrompt");
  ASSERT_NE(prompt, nullptr);
  prompt->findChild<QAbstractButton*>("saveButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return findMessageBox("saveFailedAlert") != nullptr; }));
  settle();
  EXPECT_EQ(harness.quits, 0);
  EXPECT_TRUE(editor->window()->isVisible());
  EXPECT_TRUE(editor->editorState().hasUnsavedChanges());
}

// What "Don't Save" must leave as it was: project.json's bytes and the versions' names.
struct SavedPackage {
  std::string project;
  std::vector<std::string> versions;
};

SavedPackage savedPackage(const std::filesystem::path& package) {
  SavedPackage saved;
  std::ifstream file(package / "project.json", std::ios::binary);
  saved.project.assign(std::istreambuf_iterator<char>(file), {});
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(package / "history", error))
    saved.versions.push_back(entry.path().filename().string());
  std::sort(saved.versions.begin(), saved.versions.end());
  return saved;
}

void expectAsBefore(const std::filesystem::path& package, const SavedPackage& before) {
  const SavedPackage now = savedPackage(package);
  EXPECT_TRUE(now.project == before.project) << "project.json of " << package << " was written";
  EXPECT_EQ(now.versions, before.versions) << "versions of " << package;
}

// A recording never saved beside a project with an unsaved change: Quit asks about each in
// turn, and after "Don't Save" to both the recording is deleted, the project is as it was saved
// and the application quits, without the recording panel coming back between the answers.
TEST_F(QuitTest, DontSaveToARecordingNeverSavedAndAChangedProjectQuits) {
  auto* project = open("Demo.korvane");
  ASSERT_TRUE(project->editorState().saveProject());
  const std::filesystem::path recording = makeProject(harness.workingFolder / "Recording 1");
  ASSERT_TRUE(waitOpen(application->openEditor(recording)));
  project->editorState().addZoomRegion(0.2);
  const SavedPackage demoBefore = savedPackage(harness.dir / "Demo.korvane");

  EXPECT_FALSE(application->requestQuit());
  std::vector<std::filesystem::path> asked;
  for (int answer = 0; answer < 2; ++answer) {
    QMessageBox* prompt = nullptr;
    std::filesystem::path folder;
    ASSERT_TRUE(pumpUntil([&] {
      for (const auto& editor : application->editors())
        if ((prompt = savePromptOf(editor.get())) != nullptr) {
          folder = editor->editorState().sessionDirectory().filename();
          return true;
        }
      return harness.quits > 0;
    }));
    ASSERT_NE(prompt, nullptr) << "quit with " << application->editors().size() << " editors not asked";
    asked.push_back(folder);
    EXPECT_EQ(harness.quits, 0);
    const QPointer<QMessageBox> answered = prompt;
    prompt->findChild<QAbstractButton*>("dontSaveButton")->click();
    ASSERT_TRUE(pumpUntil([&] { return !answered || !answered->isVisible(); }));
  }
  ASSERT_TRUE(pumpUntil([&] { return harness.quits == 1; }));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::filesystem::path>{"Demo.korvane", "Recording 1"}));
  EXPECT_TRUE(application->editors().empty());
  EXPECT_FALSE(std::filesystem::exists(recording));
  expectAsBefore(harness.dir / "Demo.korvane", demoBefore);
  QWidget* panel = application->recordingPanelWindow();
  EXPECT_FALSE(panel && panel->isVisible()) << "the recording panel came back";
}

class QuitAutoSaveTest : public QuitTest {
 protected:
  QuitAutoSaveTest() { autoSaveInterval = std::chrono::milliseconds(40); }

  // A saved project.
  ui::EditorWindowController* saved(const std::string& name) {
    auto* editor = open(name);
    EXPECT_TRUE(editor->editorState().saveProject());
    return editor;
  }
  // A zoom added: a change that auto-save would write at its next tick (so the question must
  // come before the event loop runs again).
  static void addZoom(ui::EditorWindowController* editor) {
    editor->editorState().addZoomRegion(0.2);
    EXPECT_TRUE(editor->editorState().hasUnsavedChanges());
  }

  // Waits until auto-save has come round in every editor: a project outside the application,
  // opened after them with the same interval, is changed and auto-saved twice (between its two
  // saves lies a full interval, and so a tick of every timer started before its own).
  void autoSaveCameRound() {
    if (!witness) {
      const std::filesystem::path folder = makeProject(harness.dir / "Witness.korvane");
      witness = openEditor(
          folder, [this](EditorServices& services) { services.autoSaveInterval = autoSaveInterval; });
    }
    for (int round = 0; round < 2; ++round) {
      witness->state->setHasUnsavedChanges(true);
      ASSERT_TRUE(pumpUntil([&] { return !witness->state->hasUnsavedChanges(); }));
    }
  }

  std::unique_ptr<OpenedEditor> witness;
};

// Auto-save waits while the save prompt of a closing window is open, and through every
// question of a quit (an editor asked later keeps its changes unsaved until it is asked):
// "Don't Save" leaves project.json and the history as they were before the question.
TEST_F(QuitAutoSaveTest, DontSaveLeavesTheProjectAsItWasThoughAutoSaveCameRound) {
  auto* closing = saved("Closing.korvane");
  const SavedPackage closingBefore = savedPackage(harness.dir / "Closing.korvane");
  addZoom(closing);
  closing->window()->close();
  ASSERT_NE(savePromptOf(closing), nullptr);
  autoSaveCameRound();
  savePromptOf(closing)->findChild<QAbstractButton*>("dontSaveButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return application->editors().empty(); }));
  expectAsBefore(harness.dir / "Closing.korvane", closingBefore);

  auto* first = saved("First.korvane");
  auto* second = saved("Second.korvane");
  const SavedPackage firstBefore = savedPackage(harness.dir / "First.korvane");
  const SavedPackage secondBefore = savedPackage(harness.dir / "Second.korvane");
  addZoom(first);
  addZoom(second);
  EXPECT_FALSE(application->requestQuit());
  ASSERT_NE(savePromptOf(first), nullptr);
  autoSaveCameRound();
  savePromptOf(first)->findChild<QAbstractButton*>("dontSaveButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return savePromptOf(second) != nullptr || harness.quits > 0; }));
  ASSERT_NE(savePromptOf(second), nullptr) << "the second project was saved without being asked";
  autoSaveCameRound();
  savePromptOf(second)->findChild<QAbstractButton*>("dontSaveButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return harness.quits == 1; }));
  expectAsBefore(harness.dir / "First.korvane", firstBefore);
  expectAsBefore(harness.dir / "Second.korvane", secondBefore);
}

}  // namespace
}  // namespace korvane::test
