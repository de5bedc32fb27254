// The room dialog on the offscreen platform over a real controller and the scripted fake
// client: what it offers in each state, what it remembers, and how it shows texts from the room.

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "room/fake_room_client.h"
#include "room/room_controller.h"
#include "room/room_names.h"
#include "support/temp_dir.h"
#include "ui/room/connection_dialog.h"

namespace korvane::ui::room {
namespace {

namespace fs = std::filesystem;
using korvane::room::ConnectionState;
using korvane::room::FakeClock;
using korvane::room::FakeParticipant;
using korvane::room::FakeRoom;
using korvane::room::FakeRoomClient;
using korvane::room::LiveKitRoomController;
using korvane::room::TrackKind;
using korvane::room::TrackSource;

class ConnectionDialogTest : public ::testing::Test {
 protected:
  ConnectionDialogTest() {
    client->prepareRoom = [this](FakeRoom& room) {
      if (prepare) prepare(room);
    };
    LiveKitRoomController::Options options;
    options.client = client;
    options.clock = &clock;
    options.newSessionDirectory = [this] {
      const fs::path folder = dir / ("recording-" + std::to_string(++sessions));
      fs::create_directories(folder);
      return folder;
    };
    options.log = [](const std::string&) {};
    controller = std::make_unique<LiveKitRoomController>(options);
  }

  std::unique_ptr<LiveKitConnectionDialog> makeDialog() {
    ConnectionDialogServices services;
    services.settings = &settings;
    services.openEditor = [this](const fs::path& folder) { opened.push_back(folder); };
    services.revealInFileManager = [this](const fs::path& item,
                                          const std::function<void(const QString&)>& failed) {
      revealed.push_back(item);
      if (revealFails) failed(*revealFails);
    };
    auto dialog = std::make_unique<LiveKitConnectionDialog>(*controller, services);
    dialog->show();
    return dialog;
  }

  void typeAndConnect(LiveKitConnectionDialog& dialog, const QString& url, const QString& token = "TOKEN") {
    dialog.urlField()->setText(url);
    dialog.tokenField()->setPlainText(token);
    dialog.connectButton()->click();
  }

  static bool visible(QWidget* widget) { return widget->isVisibleTo(widget->window()); }
  // A label's text as read, its line breaks as spaces.
  static QString shown(QLabel* label) { return label->text().replace('\n', ' '); }

  korvane::test::TempDir dir;
  QSettings settings{QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat};
  FakeClock clock;
  std::shared_ptr<FakeRoomClient> client = std::make_shared<FakeRoomClient>();
  std::function<void(FakeRoom&)> prepare;
  std::unique_ptr<LiveKitRoomController> controller;
  int sessions = 0;
  std::vector<fs::path> opened, revealed;
  std::optional<QString> revealFails;  // set: showing in the file manager fails with this
};

TEST_F(ConnectionDialogTest, ConnectNeedsBothFieldsAndReturnDoesNothingWithoutThem) {
  auto dialog = makeDialog();
  EXPECT_EQ(dialog->urlField()->text(), "");  // nothing remembered yet
  EXPECT_FALSE(dialog->connectButton()->isEnabled());
  dialog->urlField()->setText("wss://example.livekit.cloud");
  EXPECT_FALSE(dialog->connectButton()->isEnabled());
  dialog->tokenField()->setFocus();
  QTest::keyClick(dialog->tokenField(), Qt::Key_Return);
  EXPECT_TRUE(client->rooms().empty());
  dialog->urlField()->clear();
  dialog->tokenField()->setPlainText("TOKEN");
  EXPECT_FALSE(dialog->connectButton()->isEnabled());
  dialog->urlField()->setText(" ");  // a space counts as content
  EXPECT_TRUE(dialog->connectButton()->isEnabled());

  // Return in the token field presses Connect rather than breaking the line.
  dialog->urlField()->setText("wss://example.livekit.cloud");
  QTest::keyClick(dialog->tokenField(), Qt::Key_Return);
  EXPECT_EQ(dialog->tokenField()->toPlainText(), "TOKEN");
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->connection().is(ConnectionState::Kind::connected); }));
  EXPECT_EQ(client->lastRoom()->token(), "TOKEN");
}

TEST_F(ConnectionDialogTest, LastUrlIsRememberedWithoutItsQueryAndTheTokenNever) {
  {
    auto dialog = makeDialog();
    typeAndConnect(*dialog, "wss://user:pw@example.livekit.cloud/rtc?access_token=SECRET", "eyJTOKEN\n");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->connection().is(ConnectionState::Kind::connected); }));
    EXPECT_EQ(client->lastRoom()->token(), "eyJTOKEN");  // a pasted line break dropped
  }
  settings.sync();
  EXPECT_EQ(settings.value(LiveKitConnectionDialog::kLastURLKey).toString(),
            "wss://example.livekit.cloud/rtc");
  QFile file(settings.fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray stored = file.readAll();
  EXPECT_FALSE(stored.contains("SECRET"));
  EXPECT_FALSE(stored.contains("eyJTOKEN"));

  // The next sheet starts from the remembered address and an empty token.
  auto next = makeDialog();
  EXPECT_EQ(next->urlField()->text(), "wss://example.livekit.cloud/rtc");
  EXPECT_EQ(next->tokenField()->toPlainText(), "");
}

TEST_F(ConnectionDialogTest, UnencryptedRemoteServerIsRefusedWithItsReason) {
  auto dialog = makeDialog();
  typeAndConnect(*dialog, "ws://example.com:7880");
  EXPECT_EQ(dialog->statusLabel()->text(), "Connection failed");
  EXPECT_EQ(shown(dialog->footerMessage()), korvane::room::kUnencryptedRemoteMessage);
  EXPECT_TRUE(client->rooms().empty());  // nothing was sent
  EXPECT_EQ(dialog->content()->currentWidget(), dialog->formPage());
  // The form keeps both texts for another try.
  EXPECT_EQ(dialog->urlField()->text(), "ws://example.com:7880");
  EXPECT_EQ(dialog->tokenField()->toPlainText(), "TOKEN");
  EXPECT_TRUE(dialog->connectButton()->isEnabled());

  // A longer reason is cut to two lines; the whole of it is in the tool tip.
  prepare = [](FakeRoom& room) { room.joinError = std::string(400, 'x') + " the end"; };
  typeAndConnect(*dialog, "wss://example.livekit.cloud");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->footerMessage()->toolTip().endsWith("the end"); }));
  EXPECT_TRUE(dialog->footerMessage()->text().endsWith("…"));
  EXPECT_LE(dialog->footerMessage()->sizeHint().height(),
            2 * QFontMetrics(dialog->footerMessage()->font()).lineSpacing() + 2);

  prepare = nullptr;
  typeAndConnect(*dialog, "ws://localhost:7880");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->statusLabel()->text() == "Connected"; }));
  EXPECT_EQ(client->rooms().size(), 2u);
}

TEST_F(ConnectionDialogTest, LabelsAndButtonsFollowTheConnectionAndTheRecording) {
  prepare = [](FakeRoom& room) { room.holdJoin = true; };
  auto dialog = makeDialog();
  EXPECT_EQ(dialog->statusLabel()->text(), "Disconnected");
  EXPECT_EQ(dialog->content()->currentWidget(), dialog->formPage());
  EXPECT_FALSE(visible(dialog->footerMessage()));
  EXPECT_FALSE(visible(dialog->openLastButton()));

  typeAndConnect(*dialog, "wss://example.livekit.cloud");
  EXPECT_EQ(dialog->statusLabel()->text(), "Connecting");
  EXPECT_EQ(dialog->content()->currentWidget(), dialog->connectingPage());
  EXPECT_TRUE(dialog->closeButton()->isEnabled());

  // The room is made off the main thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->lastRoom() && client->lastRoom()->joining(); }));
  client->lastRoom()->finishJoin("401 Unauthorized: invalid token");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->statusLabel()->text() == "Connection failed"; }));
  EXPECT_EQ(dialog->content()->currentWidget(), dialog->formPage());
  EXPECT_EQ(shown(dialog->footerMessage()), "401 Unauthorized: invalid token");
  EXPECT_TRUE(visible(dialog->footerMessage()));

  std::shared_ptr<FakeRoom> room;
  prepare = nullptr;
  dialog->connectButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->statusLabel()->text() == "Connected"; }));
  room = client->lastRoom();
  EXPECT_EQ(dialog->content()->currentWidget(), dialog->connectedPage());
  EXPECT_FALSE(visible(dialog->footerMessage()));
  EXPECT_EQ(dialog->participantsTitle()->text(), "Participants (0)");
  EXPECT_TRUE(visible(dialog->emptyPlaceholder()));
  EXPECT_FALSE(dialog->recordButton()->isEnabled());  // nobody to record
  EXPECT_FALSE(visible(dialog->openButton()));
  EXPECT_FALSE(visible(dialog->revealButton()));
  EXPECT_TRUE(visible(dialog->disconnectButton()));

  auto guest = room->addParticipant("PA_g", "guest", "Guest");
  auto mic = room->publishAndSubscribe(guest, "TR_mic", TrackKind::audio, TrackSource::microphone);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->participantList()->count() == 1; }));
  EXPECT_EQ(dialog->participantsTitle()->text(), "Participants (1)");
  EXPECT_TRUE(dialog->recordButton()->isEnabled());

  dialog->recordButton()->click();
  EXPECT_FALSE(visible(dialog->recordButton()));
  EXPECT_TRUE(visible(dialog->stopButton()));
  EXPECT_FALSE(visible(dialog->openButton()));
  EXPECT_FALSE(visible(dialog->revealButton()));
  EXPECT_EQ(dialog->recordingLine()->text(), "Recording to recording-1");
  mic->audioTrack()->deliverSine(48000, 1, 4800);
  clock.advance(0.1);

  // While the stopped recording is being finished, nothing starts over it and nothing opens
  // it half written.
  dialog->stopButton()->click();
  ASSERT_TRUE(controller->isFinishing());
  EXPECT_TRUE(visible(dialog->recordButton()));
  EXPECT_FALSE(dialog->recordButton()->isEnabled());
  EXPECT_TRUE(visible(dialog->openButton()));
  EXPECT_FALSE(dialog->openButton()->isEnabled());
  EXPECT_EQ(dialog->recordingLine()->text(), "Finishing recording-1…");
  dialog->recordButton()->click();
  dialog->openInEditor();
  EXPECT_EQ(sessions, 1);
  EXPECT_TRUE(opened.empty());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isFinishing(); }, 60000));
  EXPECT_TRUE(dialog->openButton()->isEnabled());
  EXPECT_TRUE(visible(dialog->revealButton()));
  EXPECT_FALSE(visible(dialog->recordingLine()));
  EXPECT_TRUE(dialog->recordButton()->isEnabled());

  dialog->revealButton()->click();
  EXPECT_EQ(revealed, (std::vector<fs::path>{dir / "recording-1" / "recording"}));
  EXPECT_EQ(dialog->findChild<QMessageBox*>("revealFailedAlert"), nullptr);
  revealFails = "xdg-open is not installed.";
  dialog->revealButton()->click();
  auto* alert = dialog->findChild<QMessageBox*>("revealFailedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->text(), "Korvane could not open the file manager.");
  EXPECT_EQ(alert->informativeText(), "xdg-open is not installed.");
  alert->close();
  dialog->openButton()->click();
  EXPECT_EQ(opened, (std::vector<fs::path>{dir / "recording-1"}));
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return controller->connection().is(ConnectionState::Kind::disconnected); }));
  EXPECT_TRUE(room->left());
  EXPECT_TRUE(fs::exists(dir / "recording-1" / "recording" / "channel-3-microphone-0.m4a"));
}

TEST_F(ConnectionDialogTest, TextsFromTheRoomAreShownAsPlainText) {
  std::shared_ptr<FakeParticipant> mallory;
  prepare = [&](FakeRoom& room) {
    mallory = room.addParticipant("PA_m", "<i>m</i>", "<b>Mallory</b><img src=x>");
    mallory->publish("TR_1", TrackKind::video, TrackSource::camera);
    mallory->publish("TR_2", TrackKind::audio, TrackSource::microphone);
    room.addParticipant("PA_q", "quiet", "Quiet");
  };
  auto dialog = makeDialog();
  typeAndConnect(*dialog, "wss://example.livekit.cloud");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->participantList()->count() == 2; }));
  QWidget* row = dialog->participantList()->itemWidget(dialog->participantList()->item(0));
  ASSERT_NE(row, nullptr);
  auto* name = row->findChild<QLabel*>("participantName");
  auto* identity = row->findChild<QLabel*>("participantIdentity");
  auto* tracks = row->findChild<QLabel*>("participantTracks");
  EXPECT_EQ(name->text(), "<b>Mallory</b><img src=x>");
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(identity->text(), "<i>m</i>");
  EXPECT_EQ(identity->textFormat(), Qt::PlainText);
  EXPECT_EQ(tracks->text(), "camera · microphone");
  QWidget* quiet = dialog->participantList()->itemWidget(dialog->participantList()->item(1));
  EXPECT_EQ(quiet->findChild<QLabel*>("participantTracks")->text(), "(no tracks)");

  // The server's words, too.
  client->lastRoom()->loseConnection("<a href='https://evil.example'>click</a>");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->statusLabel()->text() == "Connection failed"; }));
  EXPECT_EQ(dialog->footerMessage()->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog->footerMessage()->toolTip(),
            "The connection to the room was lost: <a href='https://evil.example'>click</a>");
  EXPECT_TRUE(shown(dialog->footerMessage()).startsWith("The connection to the room was lost: <a href="));
}

TEST_F(ConnectionDialogTest, EscapeAndCloseLeaveAJoinedOrJoiningRoom) {
  auto dialog = makeDialog();
  typeAndConnect(*dialog, "wss://example.livekit.cloud");
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->connection().is(ConnectionState::Kind::connected); }));
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }));
  EXPECT_TRUE(client->lastRoom()->left());
  EXPECT_EQ(controller->connection().kind, ConnectionState::Kind::disconnected);

  prepare = [](FakeRoom& room) { room.holdJoin = true; };
  auto again = makeDialog();
  typeAndConnect(*again, "wss://example.livekit.cloud");
  ASSERT_EQ(again->statusLabel()->text(), "Connecting");
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->rooms().size() == 2 && client->lastRoom()->joining(); }));
  again->closeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !again->isVisible(); }));
  EXPECT_EQ(controller->connection().kind, ConnectionState::Kind::disconnected);
  // The join that was still pending changes nothing when it ends.
  client->lastRoom()->finishJoin();
  QCoreApplication::processEvents();
  EXPECT_EQ(controller->connection().kind, ConnectionState::Kind::disconnected);

  // Disconnected or failed: the sheet closes at once.
  auto third = makeDialog();
  third->closeButton()->click();
  EXPECT_FALSE(third->isVisible());
}

}  // namespace
}  // namespace korvane::ui::room
