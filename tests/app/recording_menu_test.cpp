// File ▸ Export... and the Recording menu: when each is on, what it does.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "app_fixture.h"
#include "ui/editorwindow/editor_content_view.h"
#include "ui/editorwindow/playback_controls_view.h"
#include "ui/export/export_dialog_view.h"

namespace fs = std::filesystem;

namespace korvane::test {
namespace {

using app::Application;
using app::RecordingControls;

class RecordingMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
  }
  void start() {
    app::AppServices services = harness.services();
    services.editorParts.exportSheet = [](EditorState&, QWidget* parent) {
      auto* sheet = new QDialog(parent);
      sheet->setObjectName("exportSheet");
      return sheet;
    };
    application = std::make_unique<Application>(std::move(services));
    application->start();
  }
  void TearDown() override { application.reset(); }

  QAction* item(const char* title) const { return application->mainMenu().action(title); }
  // The items' states once the menu has caught up with what changed.
  std::vector<bool> recordingItems() const {
    settle();
    return {item("Start Recording")->isEnabled(), item("Stop Recording")->isEnabled(),
            item("Pause/Resume")->isEnabled(), item("Cancel Recording")->isEnabled()};
  }
  static void activate(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    settle();
  }

  AppHarness harness;
  std::unique_ptr<Application> application;
};

TEST_F(RecordingMenuTest, RecordingItemsFollowThePanelsControlsAndPressItsButtons) {
  // Before the welcome window is done there is no panel: every item is off and says why.
  clearSettings();
  start();
  EXPECT_EQ(recordingItems(), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(item("Start Recording")->toolTip(), "Recording is set up once the welcome window is done.");
  application.reset();

  QSettings().setValue(app::kOnboardingCompletedKey, true);
  start();
  FakePanel& panel = *harness.panel;
  AppState& state = application->appState();
  struct Row {
    const char* name;
    std::function<void()> enter;
    std::vector<bool> items;  // Start, Stop, Pause/Resume, Cancel
    const char* whyStartOff;
    const char* whyStopOff;
  };
  const std::vector<Row> rows = {
      {"idle", [] {}, {true, false, false, false}, "", "No recording is running."},
      {"starting",
       [&] { panel.setStarting(true); },
       {false, false, false, false},
       "A recording is starting.",
       "A recording is starting."},
      {"recording",
       [&] {
         panel.setStarting(false);
         state.setIsRecording(true);
       },
       {false, true, true, true},
       "A recording is running.",
       ""},
      {"paused", [&] { state.setIsPaused(true); }, {false, true, true, true}, "A recording is running.", ""},
      {"finishing",
       [&] {
         state.setIsPaused(false);
         state.setIsRecording(false);
         state.setIsFinishing(true);
       },
       {false, false, false, false},
       "The last recording is being finished.",
       "The last recording is being finished."},
      {"idle again",
       [&] { state.setIsFinishing(false); },
       {true, false, false, false},
       "",
       "No recording is running."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.enter();
    EXPECT_EQ(recordingItems(), row.items);
    EXPECT_EQ(item("Start Recording")->isEnabled() ? QString() : item("Start Recording")->toolTip(),
              row.whyStartOff);
    for (const char* title : {"Stop Recording", "Pause/Resume", "Cancel Recording"})
      EXPECT_EQ(item(title)->isEnabled() ? QString() : item(title)->toolTip(), row.whyStopOff) << title;
  }

  // An item that is off does nothing; one that is on presses the panel's button.
  item("Stop Recording")->trigger();
  item("Pause/Resume")->trigger();
  EXPECT_EQ(panel.stops + panel.pauses, 0);
  state.setIsRecording(true);
  settle();
  item("Stop Recording")->trigger();
  item("Pause/Resume")->trigger();
  item("Start Recording")->trigger();  // off while recording
  EXPECT_EQ(panel.stops, 1);
  EXPECT_EQ(panel.pauses, 1);
  EXPECT_EQ(panel.records, 0);
  state.setIsRecording(false);

  // Start from an editor window, which hid the panel: the panel comes back and records.
  auto* editor = application->openEditor(makeProject(harness.dir / "Demo.korvane"));
  ASSERT_TRUE(waitOpen(editor));
  EXPECT_FALSE(application->recordingPanelWindow()->isVisible());
  settle();
  item("Start Recording")->trigger();
  EXPECT_EQ(panel.records, 1);
  EXPECT_TRUE(application->recordingPanelWindow()->isVisible());
}

TEST_F(RecordingMenuTest, CancelRecordingAsksThenRemovesOnlyAFinishedRecordingOfTheWorkingFolder) {
  start();
  FakePanel& panel = *harness.panel;
  AppState& state = application->appState();
  const fs::path recording = makeProject(harness.workingFolder / "recording-2025-03-04_15-07-30");
  panel.discardedFolder = recording;
  state.setIsRecording(true);
  settle();

  // Continue Recording: nothing happens.
  item("Cancel Recording")->trigger();
  QMessageBox* prompt = application->cancelRecordingPrompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(prompt->isVisible());
  EXPECT_EQ(prompt->text(), "Cancel this recording?");
  EXPECT_EQ(panel.discards, 0);
  item("Cancel Recording")->trigger();  // asked again: the same question comes forward
  EXPECT_EQ(application->cancelRecordingPrompt(), prompt);
  prompt->findChild<QPushButton*>("continueRecordingButton")->click();
  settle();
  EXPECT_EQ(application->cancelRecordingPrompt(), nullptr);
  EXPECT_EQ(panel.discards, 0);
  EXPECT_TRUE(state.isRecording());

  // A question about a recording that ended meanwhile goes away unanswered.
  item("Cancel Recording")->trigger();
  ASSERT_NE(application->cancelRecordingPrompt(), nullptr);
  state.setIsRecording(false);
  settle();
  EXPECT_EQ(application->cancelRecordingPrompt(), nullptr);
  EXPECT_EQ(panel.discards, 0);

  // Delete Recording: the panel stops and finishes the recording, then its folder goes and no
  // editor opens.
  state.setIsRecording(true);
  settle();
  item("Cancel Recording")->trigger();
  application->cancelRecordingPrompt()->findChild<QPushButton*>("deleteRecordingButton")->click();
  settle();
  EXPECT_EQ(panel.discards, 1);
  EXPECT_FALSE(fs::exists(recording));
  EXPECT_TRUE(fs::exists(harness.workingFolder));
  EXPECT_TRUE(application->editors().empty());

  // A folder outside the working folder is never removed: the user is told.
  const fs::path elsewhere = makeProject(harness.dir / "Elsewhere");
  panel.discardedFolder = elsewhere;
  state.setIsRecording(true);
  settle();
  item("Cancel Recording")->trigger();
  application->cancelRecordingPrompt()->findChild<QPushButton*>("deleteRecordingButton")->click();
  settle();
  EXPECT_EQ(panel.discards, 2);
  EXPECT_TRUE(fs::exists(elsewhere / "recording" / "channel-2-display-0.mp4"));
  ASSERT_NE(application->alert(), nullptr);
  EXPECT_EQ(application->alert()->objectName(), "cancelledRecordingKeptAlert");
}

TEST_F(RecordingMenuTest, ExportOpensTheSheetOfTheCurrentEditorWithAScreenRecording) {
  start();
  QAction* exportItem = item("Export...");
  settle();
  EXPECT_FALSE(exportItem->isEnabled());
  EXPECT_EQ(exportItem->toolTip(), "No project is open: Export works on the project of an editor window.");

  auto* editor = application->openEditor(makeProject(harness.dir / "Demo.korvane"));
  ASSERT_TRUE(waitOpen(editor));
  activate(editor->window());
  EXPECT_TRUE(exportItem->isEnabled());
  ui::PlaybackControlsView* transport = editor->contentView()->transport();
  exportItem->trigger();
  EXPECT_TRUE(transport->showingExportDialog());
  auto* sheet = editor->window()->findChild<QDialog*>("exportSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  sheet->reject();
  settle();
  EXPECT_FALSE(transport->showingExportDialog());

  // Another window in front: the editor last active is the one exported, as Save and Undo act
  // on it.
  application->showSettings();
  activate(application->settingsWindow());
  EXPECT_TRUE(exportItem->isEnabled()) << exportItem->toolTip().toStdString();
  exportItem->trigger();
  EXPECT_TRUE(transport->showingExportDialog());
  editor->window()->findChild<QDialog*>("exportSheet")->reject();
  settle();

  // A project without a screen recording or sound: off, and says so.
  const fs::path empty = harness.dir / "Empty.korvane";
  fs::create_directories(empty / "recording");
  auto* bare = application->openEditor(empty);
  ASSERT_TRUE(waitOpen(bare));
  activate(bare->window());
  EXPECT_FALSE(exportItem->isEnabled());
  EXPECT_EQ(exportItem->toolTip(), "This project has no screen recording or sound to export.");

  // The first editor's own menu bar, while the other editor is in front: its File menu offers
  // Export... for its project, and the item opens its sheet.
  auto* bar = qobject_cast<QMenuBar*>(editor->window()->menuWidget());
  ASSERT_NE(bar, nullptr);
  QMenu* file = bar->actions().front()->menu();
  ASSERT_NE(file, nullptr);
  file->popup(QPoint(0, 0));
  ASSERT_TRUE(pumpUntil([&] { return file->isVisible(); }));
  EXPECT_TRUE(exportItem->isEnabled()) << exportItem->toolTip().toStdString();
  file->setActiveAction(exportItem);
  QTest::keyClick(file, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return transport->showingExportDialog(); }));
  EXPECT_FALSE(bare->contentView()->transport()->showingExportDialog());
  editor->window()->findChild<QDialog*>("exportSheet")->reject();
  settle();
  activate(bare->window());
  EXPECT_FALSE(exportItem->isEnabled());

  // Back to the first editor: on again, and its shortcut opens the sheet.
  activate(editor->window());
  EXPECT_TRUE(exportItem->isEnabled()) << exportItem->toolTip().toStdString() << " active "
                                       << (QApplication::activeWindow() == editor->window()) << " "
                                       << (QApplication::activeWindow() == bare->window());
  QTest::keyClick(editor->window(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(transport->showingExportDialog());
}

// A Final Cut Pro XML of a recording never saved asks for the save first; the save replaces
// the editor with the saved copy's, where the sheet comes back with the choices made, ready to
// export.
TEST_F(RecordingMenuTest, FinalCutProXmlGoesOnInTheSavedCopyAfterTheSaveItAskedFor) {
  app::AppServices services = harness.services();
  services.editorParts.exportSheet = [](EditorState& state, QWidget* parent) -> QDialog* {
    ui::ExportDialogView::Services sheet;
    sheet.chooseDestination = [](const ui::ExportFormat&, const std::string&) {
      return std::optional<fs::path>();
    };
    return new ui::ExportDialogView(state, parent, std::move(sheet));
  };
  application = std::make_unique<Application>(std::move(services));
  application->start();
  auto* recording = application->openEditor(makeProject(harness.workingFolder / "Recording 1"));
  ASSERT_TRUE(waitOpen(recording));
  recording->contentView()->transport()->openExportSheet();
  auto* sheet = recording->window()->findChild<ui::ExportDialogView*>("exportDialog");
  ASSERT_NE(sheet, nullptr);
  sheet->setSelectedFormat("FCPXML");
  sheet->setSelectedResolution("720p");
  sheet->setSelectedFPS(30);
  ASSERT_TRUE(sheet->needsSaveFirst());

  const fs::path saved = harness.dir / "Saved.korvane";
  harness.answers.push_back(saved);
  sheet->findChild<QPushButton*>("saveFirstButton")->click();
  ui::ExportDialogView* again = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    if (application->editors().size() != 1) return false;
    ui::EditorWindowController* copy = application->editors().front().get();
    if (copy->editorState().sessionDirectory() != saved || !copy->window()) return false;
    again = copy->window()->findChild<ui::ExportDialogView*>("exportDialog");
    return again && again->isVisible();
  })) << "the saved copy's editor shows no export sheet";
  EXPECT_EQ(again->selectedFormat(), "FCPXML");
  EXPECT_EQ(again->selectedResolution(), "720p");
  EXPECT_EQ(again->selectedFPS(), 30);
  EXPECT_FALSE(again->needsSaveFirst());
  EXPECT_TRUE(again->findChild<QPushButton*>("saveFirstButton")->isHidden());
  EXPECT_FALSE(fs::exists(harness.workingFolder / "Recording 1"));
}

}  // namespace
}  // namespace korvane::test
