// The room controller on LiveKit's real client against the local LiveKit server: joining with
// a good and a bad token, a recording of the presenter's camera and microphone down to the
// folder the editor opens, a connection the server ends, and what leaving leaves behind.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "editor/editor_fixture.h"
#include "join_steps.h"
#include "local_sfu.h"
#include "model/json_io.h"
#include "platform/livekit/ffi_client.h"
#include "platform/livekit/livekit_room_client.h"
#include "room/room_controller.h"
#include "room/room_test_support.h"
#include "support/pump_until.h"

namespace korvane::livekit {
namespace {

namespace fs = std::filesystem;
using korvane::test::pumpUntil;
using test::LocalSfu;
using Kind = room::ConnectionState::Kind;

class LiveKitRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = LocalSfu::unavailableReason();
    ASSERT_EQ(why, "");
    std::string error;
    ASSERT_NE(FfiClient::open(defaultLibraryLocation(), error), nullptr) << error;
    handlesBefore = FfiClient::liveHandles();
    sfu = std::make_unique<LocalSfu>();
    ASSERT_NE(sfu->port(), 0);
    room::LiveKitRoomController::Options options;
    options.client = std::make_shared<LiveKitRoomClient>();
    // The limits of a join are tested against servers that go quiet (silent_server_test.cpp);
    // here they only guard against a hang.
    options.answerTimeout = std::chrono::minutes(2);
    options.stallTimeout = std::chrono::minutes(2);
    controller = std::make_unique<room::LiveKitRoomController>(options);
  }

  void TearDown() override {
    if (HasFailure() && sfu) std::cerr << "server log:\n" << sfu->log();
  }

  // Connects and waits for the outcome.
  void connect(const std::string& token) {
    controller->connect(sfu->url(), token);
    ASSERT_TRUE(pumpUntil([&] { return !controller->connection().is(Kind::connecting); }));
  }

  void disconnect() {
    bool done = false;
    controller->disconnect([&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }

  // Starts a recording once both tracks are subscribed, and waits until a second and a half of
  // the presenter's sound has been written (16-bit samples, of one or two channels: a second and
  // a half of two).
  void recordAWhile() {
    ASSERT_TRUE(pumpUntil([&] {
      return controller->participants().size() == 1 && controller->participants()[0].trackKinds.size() == 2;
    }));
    controller->startRecording();
    ASSERT_TRUE(controller->isRecording()) << controller->recordingError();
    const fs::path sound = recordingDir() / "channel-10-livekit-PA_presenter-microphone-0.caf";
    ASSERT_TRUE(pumpUntil([&] {
      std::error_code error;
      return fs::file_size(sound, error) > 48000 * 2 * 2 * 3 / 2 && !error;
    })) << "no sound came";
  }

  // Sessions the server has seen end.
  std::size_t ended() const {
    const std::string log = sfu->log();
    std::size_t count = 0;
    for (std::size_t at = log.find("signalling ended"); at != std::string::npos;
         at = log.find("signalling ended", at + 1))
      ++count;
    return count;
  }

  void waitFinished() {
    ASSERT_TRUE(pumpUntil([&] { return !controller->isRecording() && !controller->isFinishing(); }));
  }

  fs::path recordingDir() const { return *controller->sessionDirectory() / "recording"; }

  // The finished folder: the camera as the display channel (red pictures), the microphone as
  // the microphone channel (the 440 Hz tone), the manifest and metadata.json.
  void expectRecordedFolder() {
    const fs::path dir = recordingDir();
    for (const char* name :
         {"channel-2-display-0.mp4", "channel-3-microphone-0.m4a", "livekit-room.json", "metadata.json"})
      EXPECT_TRUE(fs::exists(dir / name)) << name;

    const room::test::DecodedMovie movie = room::test::decodeMovie(dir / "channel-2-display-0.mp4");
    ASSERT_EQ(movie.error, "");
    EXPECT_EQ(movie.width, 320);
    EXPECT_EQ(movie.height, 240);
    ASSERT_GE(movie.frames.size(), 10u);
    const room::test::Rgb middle = room::test::pixelAt(movie.frames.back(), 160, 120);
    EXPECT_GT(middle.r, 180);
    EXPECT_LT(middle.g, 80);
    EXPECT_LT(middle.b, 80);

    const std::vector<float> sound = room::test::decodeMono(dir / "channel-3-microphone-0.m4a");
    ASSERT_GT(sound.size(), 48000u);
    // The tone, not noise: its level, and about 880 sign changes a second. The channel starts
    // with the silence before the track's first buffer, and it ends when the recording is
    // finished, which may be long after the server ended the session: the tone is looked for
    // where it is, as the loudest second (on a grid of 10 ms). recordAWhile() saw a second and a
    // half of it written.
    std::vector<double> energy(sound.size() + 1, 0.0);  // energy[i]: of sound[0 .. i)
    for (std::size_t i = 0; i < sound.size(); ++i) energy[i + 1] = energy[i] + double(sound[i]) * sound[i];
    std::size_t from = 0;
    for (std::size_t start = 0; start + 48000 <= sound.size(); start += 480)
      if (energy[start + 48000] - energy[start] > energy[from + 48000] - energy[from]) from = start;
    int crossings = 0;
    for (std::size_t i = from; i + 1 < from + 48000; ++i)
      if ((sound[i] < 0) != (sound[i + 1] < 0)) ++crossings;
    EXPECT_GT(room::test::peak(sound, from, from + 48000), 0.2) << "at " << from / 48000.0 << " s";
    EXPECT_NEAR(crossings, 880, 60) << "at " << from / 48000.0 << " s";

    const json::Json manifest = json::readFile(dir / "livekit-room.json");
    EXPECT_EQ(manifest.at("url"), sfu->url());
    EXPECT_EQ(manifest.at("roomName"), LocalSfu::kRoom);
    ASSERT_EQ(manifest.at("tracks").size(), 2u) << manifest.dump(2);
    for (const json::Json& track : manifest.at("tracks")) {
      EXPECT_EQ(track.at("participantSid"), "PA_presenter");
      EXPECT_EQ(track.at("participantName"), "Ada Presenter");
    }
    EXPECT_EQ(json::readFile(dir / "metadata.json").at("state"), "stopped");
  }

  std::int64_t handlesBefore = 0;
  std::unique_ptr<LocalSfu> sfu;
  std::unique_ptr<room::LiveKitRoomController> controller;
};

TEST_F(LiveKitRoomTest, BadTokenFailsWithTheServersMessageAndAGoodOneJoinsTheRoom) {
  connect(sfu->token("korvane-recorder", false));
  EXPECT_EQ(controller->connection().kind, Kind::failed);
  EXPECT_EQ(
      controller->connection().message,
      "The server refused to let Korvane join the room (HTTP 401): invalid token: signature is invalid");

  connect(sfu->token());
  ASSERT_EQ(controller->connection().kind, Kind::connected) << controller->connection().message;
  // The presenter is listed with both tracks once the client has them.
  ASSERT_TRUE(pumpUntil([&] { return controller->participants().size() == 1; }));
  const room::ParticipantSnapshot presenter = controller->participants().front();
  EXPECT_EQ(presenter.id, "PA_presenter");
  EXPECT_EQ(presenter.identity, "presenter");
  EXPECT_EQ(presenter.name, "Ada Presenter");
  EXPECT_EQ(presenter.trackKinds.size(), 2u);

  disconnect();
  EXPECT_EQ(controller->connection().kind, Kind::disconnected);
  controller.reset();
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

TEST_F(LiveKitRoomTest, RecordsTheCameraAndTheMicrophoneIntoAFolderTheEditorOpens) {
  connect(sfu->token());
  ASSERT_EQ(controller->connection().kind, Kind::connected) << controller->connection().message;
  recordAWhile();
  controller->stopRecording();
  waitFinished();
  expectRecordedFolder();

  auto opened = korvane::test::openEditor(*controller->sessionDirectory());
  ASSERT_TRUE(opened->state->isOpen());
  EXPECT_EQ(opened->state->videoURL(), std::optional<fs::path>(recordingDir() / "channel-2-display-0.mp4"));
  EXPECT_EQ(opened->state->micAudioURL(),
            std::optional<fs::path>(recordingDir() / "channel-3-microphone-0.m4a"));
  EXPECT_GT(opened->state->clock().duration(), 1.0);
  opened.reset();

  disconnect();
  controller.reset();
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

// The client's room tells each step of a real join as it goes: the server's answer, the room it
// sends, the media connection; then the join ends.
TEST_F(LiveKitRoomTest, AJoinReportsItsStepsInOrder) {
  auto steps = std::make_shared<test::JoinSteps>();
  {
    std::shared_ptr<room::Room> room = LiveKitRoomClient().makeRoom();
    room->setEvents(steps);
    room->join(sfu->url(), sfu->token(), steps->done());
    ASSERT_TRUE(pumpUntil([&] { return steps->ended(); }));
    EXPECT_EQ(steps->error(), std::nullopt);
    EXPECT_EQ(steps->steps(), (std::vector<room::JoinStep>{room::JoinStep::answered, room::JoinStep::admitted,
                                                           room::JoinStep::connectingMedia}));
    std::atomic<bool> left = false;
    room->leave([&] { left = true; });
    ASSERT_TRUE(pumpUntil([&] { return left.load(); }));
  }
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

// Disconnecting, or closing the controller, while the client still joins: the room is left once
// the join ends, and nothing of it is held.
TEST_F(LiveKitRoomTest, RoomAbandonedWhileJoiningIsLeftOnceTheJoinEnds) {
  for (const bool closeController : {false, true}) {
    SCOPED_TRACE(closeController ? "controller closed" : "disconnect");
    const std::size_t sessionsBefore = ended();
    controller->connect(sfu->url(), sfu->token());
    ASSERT_TRUE(controller->connection().is(Kind::connecting));
    if (closeController) {
      controller.reset();
    } else {
      disconnect();
      EXPECT_EQ(controller->connection().kind, Kind::disconnected);
    }
    EXPECT_TRUE(pumpUntil([&] { return ended() == sessionsBefore + 1; }));
    EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
        << FfiClient::liveHandles() - handlesBefore << " handles left";
  }
}

// The server ends the session with a leave message, or drops the connection without a word and
// lets nobody back in.
class LiveKitServerEndsTest : public LiveKitRoomTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LiveKitServerEndsTest, TheRecordingIsFinishedAndTheConnectionFails) {
  connect(sfu->token());
  ASSERT_EQ(controller->connection().kind, Kind::connected) << controller->connection().message;
  recordAWhile();
  sfu->end(GetParam());
  ASSERT_TRUE(pumpUntil([&] { return controller->connection().is(Kind::failed); }, 120000));
  std::cerr << GetParam() << ": " << controller->connection().message << "\n";
  EXPECT_EQ(controller->connection().message.rfind("The connection to the room was lost: ", 0), 0u);
  if (std::string(GetParam()) == "leave") {
    EXPECT_EQ(controller->connection().message, "The connection to the room was lost: the server shut down");
  }
  EXPECT_FALSE(controller->isRecording());
  waitFinished();
  expectRecordedFolder();
  controller.reset();
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

INSTANTIATE_TEST_SUITE_P(LeaveOrDrop, LiveKitServerEndsTest, ::testing::Values("leave", "drop"));

}  // namespace
}  // namespace korvane::livekit
