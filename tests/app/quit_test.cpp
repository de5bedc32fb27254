// Quitting while projects hold unsaved changes.

#include <QAbstractButton>
#include <QMessageBox>

#include <filesystem>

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

// Quit with unsaved changes in several projects asks about each in turn, and quits once every
// answer let its window close; Cancel, or a save that fails, ends the quit for good.
TEST_F(QuitTest, QuitAsksEachUnsavedProjectInTurnThenQuits) {
  auto* first = open("First.korvane");
  auto* second = open("Second.korvane");
  auto* clean = open("Clean.korvane");
  first->editorState().setHasUnsavedChanges(true);
  second->editorState().setHasUnsavedChanges(true);
  auto promptOf = [](ui::EditorWindowController* editor) {
    QMessageBox* prompt =
        editor->window() ? editor->window()->findChild<QMessageBox*>("savePrompt") : nullptr;
    return prompt && prompt->isVisible() ? prompt : nullptr;
  };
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

}  // namespace
}  // namespace korvane::test
