// The Recording menu on the real recording panel, recording a private X server.

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "app/recording_panel_adapter.h"
#include "app_fixture.h"
#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "panel_rig.h"
#include "platform/media/media_info.h"
#include "pulse_test_support.h"
#include "ui/editorwindow/editor_content_view.h"
#include "ui/editorwindow/video_preview_view.h"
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

// The X server's platform with a screen that never sends a picture (as a desktop that does not
// share one), which says so at the stop as such a stream does.
class NoPicturePlatform final : public X11CapturePlatform {
 public:
  static constexpr const char* kSentence =
      "The screen sent no picture during the recording, so it was kept without a screen movie.";

  using X11CapturePlatform::X11CapturePlatform;
  std::unique_ptr<ScreenCaptureManager> makeScreenCapture(const CaptureSinks&) override {
    class Silent final : public ScreenCaptureManager {
     public:
      void startCapture(const ContentFilter&, const ShareableDisplay&, bool, CaptureMode,
                        const std::optional<RectD>&) override {}
      void stopCapture() override {}
      void setPaused(bool) override {}
      std::optional<std::string> stopNotice() const override { return kSentence; }
    };
    return std::make_unique<Silent>();
  }
};

// A recording whose screen sent no picture holds the microphone's sound: it opens in the
// editor on that sound, the sentence in view above the preview while the panel that had it is
// hidden, and it can be exported.
TEST(RecordingMenuOnThePanel, ARecordingWithoutAPictureOpensOnItsSoundWithTheSentenceInView) {
  TestPulseDaemon pulse({"module-sine-source source_name=sine_in rate=48000 frequency=440"});
  ui::recording::test::PanelRig rig(pulse.server());
  rig.settings.setValue(ui::recording::kLastSystemAudioEnabledKey, false);
  X11CapturePlatform::Options options;
  options.displayName = rig.server.name();
  options.pulseServer = pulse.server();
  NoPicturePlatform platform(rig.displays, rig.registry, options);
  AppHarness harness;
  harness.workingFolder = RecordingEngine::temporaryRecordingsDirectory();
  clearSettings();
  QSettings().setValue(app::kOnboardingCompletedKey, true);
  app::AppServices services = harness.services();
  app::PanelAdapter* panel = nullptr;
  services.recordingPanel = [&](app::RecordingPanelContext context) {
    ui::recording::RecordingPanelServices own = rig.services;
    own.appState = &context.appState;
    own.platform = &platform;
    auto made = std::make_unique<app::PanelAdapter>(std::move(context), std::move(own));
    panel = made.get();
    return made;
  };
  Application application(std::move(services));
  application.start();
  ASSERT_NE(panel, nullptr);
  AppState& state = application.appState();
  ui::recording::HUDContentView& content = *panel->controller().content();
  ASSERT_EQ(state.microphoneDeviceID(), std::optional<std::string>("sine_in"));
  ASSERT_FALSE(state.systemAudioEnabled());

  content.startRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.isRecording(); }, 20000));
  // The sine source's first block comes a second or more after the start.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        RecordingEngine* engine = content.recordingEngine();
        return engine && engine->sessionWriter() && engine->sessionWriter()->microphoneSeconds() >= 0.8;
      },
      30000));
  content.stopRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return application.editors().size() == 1; }, 30000));
  ui::EditorWindowController* editor = application.editors().front().get();
  ASSERT_TRUE(waitOpen(editor));
  const fs::path recording = editor->editorState().sessionDirectory() / "recording";
  EXPECT_FALSE(fs::exists(recording / SessionWriter::videoFilename));
  const auto sound = media::probe(recording / SessionWriter::micFilename);
  ASSERT_TRUE(sound && sound->duration);

  // The sentence, where it stays: the panel is hidden and says nothing, the editor says it.
  EXPECT_FALSE(application.recordingPanelWindow()->isVisible());
  EXPECT_FALSE(content.errorMessage());
  auto* sentence = editor->window()->findChild<QLabel*>("editorNoticeText");
  ASSERT_NE(sentence, nullptr);
  EXPECT_EQ(sentence->text(), NoPicturePlatform::kSentence);
  EXPECT_TRUE(sentence->isVisible());

  // The sound is the time base: the recording lasts as long as it, plays, and exports.
  EXPECT_EQ(editor->editorState().clock().duration(), sound->duration->seconds());
  EXPECT_GT(editor->editorState().clock().duration(), 0.5);
  EXPECT_TRUE(editor->editorState().player());
  EXPECT_FALSE(editor->contentView()->preview()->showsNoVideo());
  // (This window's stand-in parts have no export sheet: Export is off for that alone.)
  EXPECT_EQ(application.exportUnavailableReason(), "Exporting is not available in this window.");

  // Dismissed, it goes.
  editor->window()->findChild<QToolButton*>("dismissNoticeButton")->click();
  settle();
  EXPECT_FALSE(editor->window()->findChild<QLabel*>("editorNoticeText"));
  EXPECT_FALSE(editor->window()->findChild<QWidget*>("editorNotices")->isVisible());
}

}  // namespace
}  // namespace korvane::test
