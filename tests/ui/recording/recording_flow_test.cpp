#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "capture/recording_engine.h"
#include "capture/session_writer.h"
#include "model/recording_metadata.h"
#include "panel_rig.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "pulse_test_support.h"
#include "ui/editorwindow/editor_window_controller.h"

namespace korvane::ui::recording {
namespace {

namespace fs = std::filesystem;

double seconds(const fs::path& file) {
  const auto info = media::probe(file);
  return info && info->duration ? info->duration->seconds() : 0.0;
}

TEST(RecordingFlow, RecordPauseResumeStopHandsTheEditorTheFinishedFolderWithAWholeWebcamMovie) {
  korvane::test::TestPulseDaemon pulse({"module-sine-source source_name=sine_in rate=48000 frequency=440"});
  test::PanelRig rig(pulse.server());
  rig.state.setSystemAudioEnabled(false);
  rig.hud().showWindow();  // restores the choices: the sine source is the microphone
  HUDContentView& panel = rig.panel();
  ASSERT_EQ(rig.state.microphoneDeviceID(), std::optional<std::string>("sine_in"));
  panel.chooseCamera("cam-1");
  ASSERT_TRUE(rig.state.cameraPreview().isShowing());
  auto* preview = dynamic_cast<CameraPreviewWindowPresenter*>(rig.state.cameraPreview().presenter().get());
  ASSERT_TRUE(preview && preview->window());
  EXPECT_EQ(rig.registry.excludedWindowNumbers().size(), 2u);  // the panel and the webcam preview
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview->window()->picturesDrawn() > 0; }, 20000));

  QSignalSpy finished(&panel, &HUDContentView::recordingFinished);
  panel.startRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.isRecording(); }, 20000));
  EXPECT_TRUE(preview->recorder()->isRecording());  // the webcam movie started with the session
  SessionWriter& writer = *panel.recordingEngine()->sessionWriter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer.videoFrameCount() >= 5; }, 20000));
  panel.pauseButton()->click();
  EXPECT_TRUE(rig.state.isPaused());
  EXPECT_TRUE(preview->recorder()->isRecording());  // the webcam runs on through a pause
  QTest::qWait(300);
  panel.pauseButton()->click();
  EXPECT_FALSE(rig.state.isPaused());
  const auto frames = writer.videoFrameCount();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer.videoFrameCount() >= frames + 5; }, 20000));
  // The test's sine source hands over its sound in blocks of about a third of a second, the
  // first one only after a second or more: the recording runs until the microphone has
  // handed over more than the half second checked below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer.microphoneSeconds() >= 0.8; }, 30000));
  panel.stopButton()->click();
  // The webcam movie was finished before the recording stopped.
  EXPECT_FALSE(preview->recorder()->isRecording());
  ASSERT_TRUE(preview->recorder()->lastOutcome());
  EXPECT_FALSE(preview->recorder()->lastOutcome()->error);
  ASSERT_TRUE(finished.wait(30000));
  EXPECT_TRUE(rig.state.cameraPreview().isShowing());  // the preview stays for the next recording

  const fs::path folder = finished.at(0).at(0).toString().toStdString();
  const fs::path recording = folder / "recording";
  const fs::path webcam = recording / SessionWriter::webcamFilename;
  const auto info = media::probe(webcam);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_TRUE(info->hasVideo());
  EXPECT_FALSE(info->hasAudio());
  EXPECT_GT(seconds(webcam), 1.0);
  EXPECT_GE(seconds(webcam) + 0.3,
            seconds(recording / SessionWriter::videoFilename));  // unbroken by the pause
  auto reader = media::VideoReader::open(webcam);
  ASSERT_TRUE(reader);
  media::VideoFrame frame;
  int pictures = 0;
  for (;;) {
    auto more = reader->read(frame);
    ASSERT_TRUE(more) << more.error().message;
    if (!more.value()) break;
    ++pictures;
  }
  EXPECT_EQ(pictures, preview->recorder()->lastOutcome()->pictures);
  EXPECT_GT(seconds(recording / SessionWriter::micFilename), 0.5);

  // The editor, as the application opens it on the handed folder.
  EditorWindowController::Options options;
  options.workingFolder = RecordingEngine::temporaryRecordingsDirectory();
  EditorWindowController editor(folder, options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor.editorState().isOpen(); }, 20000));
  EXPECT_EQ(editor.editorState().webcamURL(), std::optional<fs::path>(webcam));
  EXPECT_EQ(editor.editorState().videoURL(),
            std::optional<fs::path>(recording / SessionWriter::videoFilename));
  EXPECT_TRUE(editor.isTemporaryRecording());
}

// The microphone unplugged while recording: the panel says so at once, and the recording runs
// on until the user stops it.
TEST(RecordingFlow, AnUnpluggedMicrophoneIsShownAtOnceAndTheRecordingGoesOn) {
  korvane::test::TestPulseDaemon pulse({"module-sine-source source_name=sine_in rate=48000 frequency=440"});
  test::PanelRig rig(pulse.server());
  rig.state.setSystemAudioEnabled(false);
  rig.hud().showWindow();
  HUDContentView& panel = rig.panel();
  ASSERT_EQ(rig.state.microphoneDeviceID(), std::optional<std::string>("sine_in"));
  QSignalSpy finished(&panel, &HUDContentView::recordingFinished);
  panel.startRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.isRecording(); }, 20000));
  SessionWriter& writer = *panel.recordingEngine()->sessionWriter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer.microphoneStarted(); }, 20000));

  ASSERT_TRUE(korvane::test::unplugSource(pulse.server(), "sine_in"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.errorLine()->isHidden(); }, 20000));
  EXPECT_TRUE(panel.errorLine()->text().startsWith("The microphone was disconnected: "))
      << panel.errorLine()->text().toStdString();
  EXPECT_TRUE(rig.state.isRecording());
  const auto frames = writer.videoFrameCount();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer.videoFrameCount() >= frames + 5; }, 20000));
  panel.stopButton()->click();
  ASSERT_TRUE(finished.wait(30000));
  const fs::path recording = fs::path(finished.at(0).at(0).toString().toStdString()) / "recording";
  EXPECT_GT(seconds(recording / SessionWriter::micFilename), 0.5);
}

// The camera unplugged while recording (a generated camera whose input ends): the panel says
// so at once, the recording goes on, the webcam movie keeps what it recorded, and the editor
// places the movie where it started rather than lining up its end with the screen movie's.
TEST(RecordingFlow, AnUnpluggedCameraIsShownAtOnceAndItsMovieIsPlacedByItsStart) {
  test::PanelRig rig;
  rig.services.cameras = std::make_shared<camera::GeneratedCameraDirectory>(std::vector<camera::CameraDevice>{
      camera::GeneratedCameraDirectory::testPattern("cam-short", "Short Camera", 160, 120, 15, 2.0)});
  rig.state.setMicrophoneEnabled(false);
  rig.state.setSystemAudioEnabled(false);
  HUDContentView& panel = rig.panel();
  QSignalSpy finished(&panel, &HUDContentView::recordingFinished);
  panel.startRecording();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.state.isRecording(); }, 20000));
  SessionWriter& writer = *panel.recordingEngine()->sessionWriter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer.videoFrameCount() >= 5; }, 20000));

  // The camera comes in once the recording runs, so that its two seconds surely end inside
  // the recording whatever the machine's load; its movie goes where the panel puts it.
  panel.chooseCamera("cam-short");
  auto* preview = dynamic_cast<CameraPreviewWindowPresenter*>(rig.state.cameraPreview().presenter().get());
  ASSERT_TRUE(preview && preview->session());
  const fs::path recording = *panel.recordingEngine()->sessionDirectory() / "recording";
  rig.state.cameraPreview().startRecording(recording / SessionWriter::webcamFilename);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.errorLine()->isHidden(); }, 20000));
  EXPECT_TRUE(panel.errorLine()->text().startsWith(
      "The camera was disconnected: Short Camera. The recording goes on without it from "))
      << panel.errorLine()->text().toStdString();
  EXPECT_TRUE(rig.state.isRecording());
  // Half a second or more after the camera's end (at most 60 pictures a second).
  const auto frames = writer.videoFrameCount();
  ASSERT_TRUE(QTest::qWaitFor([&] { return writer.videoFrameCount() >= frames + 30; }, 20000));
  panel.stopButton()->click();
  ASSERT_TRUE(finished.wait(30000));

  const fs::path webcam = recording / SessionWriter::webcamFilename;
  const auto outcome = preview->recorder()->lastOutcome();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(outcome->file, webcam);
  EXPECT_GT(outcome->pictures, 10);
  const RecordingMetadataSummary summary = readRecordingMetadata(recording / "metadata.json");
  ASSERT_TRUE(summary.uptime && summary.webcamStartMs);
  const double start = (*summary.webcamStartMs - summary.uptime->startMs) / 1000.0;
  EXPECT_GT(start, 0.05);  // it came after the screen's first picture

  EditorWindowController::Options options;
  options.workingFolder = RecordingEngine::temporaryRecordingsDirectory();
  EditorWindowController editor(recording.parent_path(), options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor.editorState().isOpen(); }, 20000));
  const EditorState& state = editor.editorState();
  EXPECT_EQ(state.webcamURL(), std::optional<fs::path>(webcam));
  EXPECT_NEAR(state.webcamStartOffsetSec(), start, 1e-6);
  // It ends well before the screen movie: lined up with its end, it would have been moved.
  EXPECT_LT(state.webcamStartOffsetSec() + seconds(webcam),
            seconds(recording / SessionWriter::videoFilename) - 0.3);
}

}  // namespace
}  // namespace korvane::ui::recording
