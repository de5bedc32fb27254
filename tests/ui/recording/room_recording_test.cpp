// The panel's LiveKit button and a room recording made through its dialog, on the scripted
// fake room client, down to the editor that opens on the finished folder.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <thread>

#include "capture/recording_engine.h"
#include "panel_rig.h"
#include "room/fake_room_client.h"
#include "room/room_controller.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/recording/panel_windows.h"
#include "ui/room/connection_dialog.h"

namespace korvane::ui::recording {
namespace {

namespace fs = std::filesystem;
using korvane::room::TrackKind;
using korvane::room::TrackSource;

TEST(RoomRecording, LiveKitButtonOpensTheDialogAndTheFinishedRecordingOpensInTheEditorWithItsTracks) {
  auto client = std::make_shared<korvane::room::FakeRoomClient>();
  std::shared_ptr<korvane::room::FakeParticipant> alice;
  client->prepareRoom = [&](korvane::room::FakeRoom& room) {
    alice = room.addParticipant("PA_alice", "alice", "Alice");
    alice->publish("TR_cam", TrackKind::video, TrackSource::camera)->subscribe();
    alice->publish("TR_mic", TrackKind::audio, TrackSource::microphone)->subscribe();
    alice->publish("TR_share", TrackKind::audio, TrackSource::screenShareAudio)->subscribe();
  };
  test::PanelRig rig;
  rig.services.roomClient = client;
  rig.hud().showWindow();
  HUDContentView& panel = rig.panel();
  EXPECT_EQ(panel.roomDialog(), nullptr);

  panel.roomButton()->click();
  room::LiveKitConnectionDialog* dialog = panel.roomDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->parentWidget(), rig.hud().window());  // a sheet of the panel
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  panel.roomButton()->click();  // a second press brings the same sheet forward
  EXPECT_EQ(panel.roomDialog(), dialog);

  dialog->urlField()->setText("wss://example.livekit.cloud");
  dialog->tokenField()->setPlainText("TOKEN");
  dialog->connectButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->recordButton()->isEnabled(); }, 20000));
  dialog->recordButton()->click();
  ASSERT_TRUE(panel.roomController().isRecording());

  // The room's media, in real time: pictures at least 40 ms apart, sound in 10 ms blocks. The
  // recorder stamps a picture when it comes, so each step waits its 10 ms after the previous
  // one, however long the first picture took to set the movie up (a loaded machine would
  // otherwise send the rest at once, and the movie would be shorter than the pictures' span).
  auto camera = alice->publication("TR_cam")->videoTrack();
  auto microphone = alice->publication("TR_mic")->audioTrack();
  auto share = alice->publication("TR_share")->audioTrack();
  for (int i = 0; i < 60; ++i) {
    if (i % 4 == 0) camera->deliverTestPicture(320, 180, i / 4);
    microphone->deliverSine(48000, 1, 480, 440, 0.5);
    share->deliverSine(48000, 2, 480, 660, 0.3);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  dialog->stopButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.roomController().isFinishing(); }, 60000));

  QSignalSpy finished(&panel, &HUDContentView::recordingFinished);
  ASSERT_TRUE(dialog->openButton()->isEnabled());
  dialog->openButton()->click();
  ASSERT_EQ(finished.count(), 1);
  const fs::path folder = finished.at(0).at(0).toString().toStdString();
  EXPECT_EQ(folder, *panel.roomController().sessionDirectory());
  EXPECT_EQ(folder.parent_path(), RecordingEngine::temporaryRecordingsDirectory());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.roomDialog() == nullptr; }, 20000));

  // The editor, as the application opens it on the handed folder: the camera is the screen,
  // the microphone its sound, and the shared sound a music region of its own.
  EditorWindowController::Options options;
  options.workingFolder = RecordingEngine::temporaryRecordingsDirectory();
  EditorWindowController editor(folder, options);
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor.editorState().isOpen(); }, 20000));
  const fs::path recording = folder / "recording";
  EXPECT_EQ(editor.editorState().videoURL(), std::optional<fs::path>(recording / "channel-2-display-0.mp4"));
  EXPECT_EQ(editor.editorState().micAudioURL(),
            std::optional<fs::path>(recording / "channel-3-microphone-0.m4a"));
  ASSERT_EQ(editor.editorState().musicRegions().size(), 1u);
  EXPECT_EQ(editor.editorState().musicRegions()[0].fileName, "Alice (screen-share-audio)");
  EXPECT_GT(editor.editorState().clock().duration(), 0.4);
}

}  // namespace
}  // namespace korvane::ui::recording
