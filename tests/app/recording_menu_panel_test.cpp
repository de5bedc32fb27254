// The Recording menu on the real recording panel, recording a private X server.

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "app/recording_panel_adapter.h"
#include "app_fixture.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "panel_rig.h"
#include "ui/recording/remembered_choices.h"

namespace fs = std::filesystem;

namespace korvane::test {
namespace {

using app::Application;
using app::RecordingControls;

TEST(RecordingMenuOnThePanel, StartPauseResumeStopAndCancelRecordThroughTheMenu) {
  ui::recording::test::PanelRig rig;  // before the application: the recordings' folder is the rig's
  rig.settings.setValue(ui::recording::kLastMicrophoneEnabledKey, false);
  rig.settings.setValue(ui::recording::kLastSystemAudioEnabledKey, false);
  AppHarness harness;
  harness.workingFolder = RecordingEngine::temporaryRecordingsDirectory();
  clearSettings();
  QSettings().setValue(app::kOnboardingCompletedKey, true);
  app::AppServices services = harness.services();
  app::PanelAdapter* panel = nullptr;
  services.recordingPanel = [&](app::RecordingPanelContext context) {
    ui::recording::RecordingPanelServices own = rig.services;
    own.appState = &context.appState;
    auto made = std::make_unique<app::PanelAdapter>(std::move(context), std::move(own));
    panel = made.get();
    return made;
  };
  Application application(std::move(services));
  application.start();
  ASSERT_NE(panel, nullptr);
  AppState& state = application.appState();
  ui::recording::HUDContentView& content = *panel->controller().content();
  auto item = [&](const char* title) {
    settle();
    return application.mainMenu().action(title);
  };
  auto framesWritten = [&](std::int64_t count) {
    return QTest::qWaitFor(
        [&] {
          RecordingEngine* engine = content.recordingEngine();
          return engine && engine->sessionWriter() && engine->sessionWriter()->videoFrameCount() >= count;
        },
        20000);
  };

  // Start, as the panel's Record: the display is recorded.
  ASSERT_TRUE(item("Start Recording")->isEnabled());
  EXPECT_FALSE(item("Stop Recording")->isEnabled());
  item("Start Recording")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.isRecording(); }, 20000));
  EXPECT_FALSE(item("Start Recording")->isEnabled());
  EXPECT_TRUE(item("Stop Recording")->isEnabled());
  EXPECT_TRUE(item("Cancel Recording")->isEnabled());
  ASSERT_TRUE(framesWritten(3));

  // Pause/Resume.
  item("Pause/Resume")->trigger();
  EXPECT_TRUE(state.isPaused());
  EXPECT_EQ(content.controlState(), ui::recording::HUDContentView::ControlState::paused);
  EXPECT_TRUE(item("Stop Recording")->isEnabled());
  item("Pause/Resume")->trigger();
  EXPECT_FALSE(state.isPaused());

  // Stop: the recording is finished and opens in an editor, which hides the panel.
  item("Stop Recording")->trigger();
  EXPECT_FALSE(item("Stop Recording")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return application.editors().size() == 1; }, 30000));
  const fs::path kept = application.editors().front()->editorState().sessionDirectory();
  EXPECT_TRUE(fs::exists(kept / "recording" / SessionWriter::videoFilename));
  EXPECT_FALSE(application.recordingPanelWindow()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->controls() == RecordingControls::idle; }, 20000));

  // Start from the editor: the panel comes back and records.
  item("Start Recording")->trigger();
  EXPECT_TRUE(application.recordingPanelWindow()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.isRecording(); }, 20000));
  ASSERT_TRUE(framesWritten(3));
  const fs::path cancelled = *content.recordingEngine()->sessionDirectory();
  ASSERT_NE(cancelled, kept);

  // Cancel, confirmed: finished, then removed; no editor opens.
  item("Cancel Recording")->trigger();
  QMessageBox* prompt = application.cancelRecordingPrompt();
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(state.isRecording());  // it records on while the question is open
  prompt->findChild<QPushButton*>("deleteRecordingButton")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(cancelled); }, 30000));
  EXPECT_EQ(panel->controls(), RecordingControls::idle);
  EXPECT_TRUE(item("Start Recording")->isEnabled());
  EXPECT_EQ(application.editors().size(), 1u);
  EXPECT_TRUE(fs::exists(kept / "recording" / SessionWriter::videoFilename));
  EXPECT_TRUE(rig.logged("Recording cancelled. Session dir: " + cancelled.string()));
  EXPECT_FALSE(content.errorMessage());
}

}  // namespace
}  // namespace korvane::test
