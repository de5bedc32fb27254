// The room controller on the scripted fake client and a fake clock: joining, the participant
// list, a whole room recording down to the files it leaves, and what a lost connection, a
// disconnection and peer-chosen names do to it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <future>

#include "model/json_io.h"
#include "room/fake_room_client.h"
#include "room/room_controller.h"
#include "room/room_names.h"
#include "room_test_support.h"
#include "support/temp_dir.h"

namespace korvane::room {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Kind = ConnectionState::Kind;

constexpr double kUptime = 1000.0;
constexpr double kUnix = 1'740'000'000.25;  // 2025-02-19T21:20:00.250Z
constexpr const char* kUrl = "wss://example.livekit.cloud/?access_token=SECRET";

class RoomControllerTest : public ::testing::Test {
 protected:
  RoomControllerTest() {
    client->prepareRoom = [this](FakeRoom& room) {
      if (prepare) prepare(room);
    };
    LiveKitRoomController::Options options;
    options.client = client;
    options.clock = &clock;
    options.newSessionDirectory = [this] {
      ++sessionsMade;
      const fs::path folder = dir / ("recording-" + std::to_string(sessionsMade));
      fs::create_directories(folder);
      return folder;
    };
    options.log = lines.log();
    controller = std::make_unique<LiveKitRoomController>(options);
  }

  void join() {
    controller->connect(kUrl, "TOKEN");
    ASSERT_TRUE(pumpUntil([&] { return !controller->connection().is(Kind::connecting); }));
    ASSERT_EQ(controller->connection().kind, Kind::connected) << controller->connection().message;
    room = client->lastRoom();
  }

  void waitFinished() {
    ASSERT_TRUE(pumpUntil([&] { return !controller->isRecording() && !controller->isFinishing(); }));
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& p : controller->participants()) out.push_back(p.name);
    return out;
  }

  fs::path recordingDir() const { return *controller->sessionDirectory() / "recording"; }

  std::vector<std::string> filesInRecording() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(recordingDir()))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  korvane::test::TempDir dir;
  FakeClock clock{kUptime, kUnix};
  std::shared_ptr<FakeRoomClient> client = std::make_shared<FakeRoomClient>();
  std::function<void(FakeRoom&)> prepare;
  std::shared_ptr<FakeRoom> room;
  LogLines lines;
  int sessionsMade = 0;
  std::unique_ptr<LiveKitRoomController> controller;
};

TEST_F(RoomControllerTest, ParticipantsAreSortedByNameWithTheirTrackLabels) {
  prepare = [](FakeRoom& room) {
    auto bob = room.addParticipant("PA_b", "bob", "bob");
    bob->publish("TR_1", TrackKind::audio, TrackSource::microphone);
    bob->publish("TR_2", TrackKind::video, TrackSource::camera);
    bob->publish("TR_3", TrackKind::video, TrackSource::screenShareVideo);
    auto alice = room.addParticipant("PA_a", "alice", "Alice");
    alice->publish("TR_4", TrackKind::video, TrackSource::camera);
    alice->publish("TR_5", TrackKind::video, TrackSource::camera);
    room.addParticipant("PA_e", "emile", "Émile");
    auto carol = room.addParticipant("PA_c", "carol", "carol");
    carol->publish("TR_6", TrackKind::other, TrackSource::unknown);
    carol->publish("TR_7", TrackKind::video, TrackSource::unknown);
    carol->publish("TR_8", TrackKind::audio, TrackSource::screenShareAudio);
    room.addParticipant(std::nullopt, "dave", std::nullopt);
    room.addParticipant(std::nullopt, std::nullopt, std::nullopt);
  };
  join();
  ASSERT_TRUE(pumpUntil([&] { return controller->participants().size() == 6; }));
  EXPECT_EQ(names(), (std::vector<std::string>{"(unknown)", "Alice", "bob", "carol", "dave", "Émile"}));

  const auto& list = controller->participants();
  EXPECT_EQ(list[0].identity, "");
  EXPECT_FALSE(list[0].id.empty());
  EXPECT_EQ(list[1].trackKinds, (std::vector<std::string>{"camera", "camera"}));
  EXPECT_EQ(list[2].trackKinds, (std::vector<std::string>{"camera", "microphone", "screen-share-video"}));
  EXPECT_EQ(list[3].trackKinds, (std::vector<std::string>{"screen-share-audio", "video"}));
  EXPECT_EQ(list[4].id, "dave");
  EXPECT_EQ(list[4].identity, "dave");
  EXPECT_TRUE(list[5].trackKinds.empty());

  // Someone who joins later is listed; one who leaves is gone.
  room->addParticipant("PA_z", "zoe", "Zoe");
  ASSERT_TRUE(pumpUntil([&] { return controller->participants().size() == 7; }));
  EXPECT_EQ(names().back(), "Zoe");
}

TEST_F(RoomControllerTest, JoiningChecksTheAddressAndReleasesAFailedRoom) {
  struct Case {
    const char* url;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"ws://example.com:7880", kUnencryptedRemoteMessage},
      {"http://192.168.1.4", kUnencryptedRemoteMessage},
      {"ws://127.0.0.2.example.com", kUnencryptedRemoteMessage},
      {"ftp://example.com", kUnsupportedSchemeMessage},
      {"example.com", kInvalidServerUrlMessage},
      {"ws://localhost:7880", std::nullopt},
      {"ws://127.0.0.1:7880/?access_token=x", std::nullopt},
      {"ws://[::1]:7880", std::nullopt},
      {"wss://example.livekit.cloud", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::size_t roomsBefore = client->rooms().size();
    controller->connect(c.url, "TOKEN");
    if (c.failure) {
      EXPECT_EQ(controller->connection(), ConnectionState::failed(*c.failure));
      EXPECT_EQ(client->rooms().size(), roomsBefore);  // nothing was sent anywhere
      continue;
    }
    ASSERT_TRUE(pumpUntil([&] { return controller->connection().is(Kind::connected); }));
    EXPECT_EQ(client->rooms().size(), roomsBefore + 1);
    bool disconnected = false;
    controller->disconnect([&] { disconnected = true; });
    ASSERT_TRUE(pumpUntil([&] { return disconnected; }));
    EXPECT_TRUE(client->lastRoom()->left());
  }

  // A join that fails leaves `failed` with the client's text and no room; the next join makes
  // a new room.
  prepare = [](FakeRoom& room) { room.joinError = "invalid token"; };
  controller->connect(kUrl, "BAD");
  ASSERT_TRUE(pumpUntil([&] { return controller->connection().is(Kind::failed); }));
  EXPECT_EQ(controller->connection().message, "invalid token");
  const std::size_t rooms = client->rooms().size();
  prepare = nullptr;
  join();
  EXPECT_EQ(client->rooms().size(), rooms + 1);
  EXPECT_EQ(room->token(), "TOKEN");
  // While connected, another connect makes no second room.
  controller->connect(kUrl, "TOKEN");
  EXPECT_EQ(client->rooms().size(), rooms + 1);
  EXPECT_EQ(controller->connection().kind, Kind::connected);
}

// Makes a controller of its own with the given limits over the test's client.
std::unique_ptr<LiveKitRoomController> controllerWithLimits(const std::shared_ptr<FakeRoomClient>& client,
                                                            std::chrono::milliseconds answer,
                                                            std::chrono::milliseconds admission,
                                                            std::chrono::milliseconds stall) {
  LiveKitRoomController::Options options;
  options.client = client;
  options.answerTimeout = answer;
  options.admissionTimeout = admission;
  options.stallTimeout = stall;
  options.log = [](const std::string&) {};
  return std::make_unique<LiveKitRoomController>(options);
}

// Runs the event loop until a timer of `ms` started now has fired.
void pumpFor(int ms) {
  bool fired = false;
  QTimer::singleShot(ms, [&] { fired = true; });
  ASSERT_TRUE(pumpUntil([&] { return fired; }));
}

// A join that goes no further fails with a sentence for the step where it stopped, naming the
// limit of that step: nothing back within the answer limit, the server's answer held for the
// admission limit, a later step held for the stall limit; the words never hold the token,
// the room is let go, what it says later changes nothing, and the next join starts afresh.
TEST_F(RoomControllerTest, AJoinThatStopsFailsWithWhereItStopped) {
  struct Case {
    std::vector<JoinStep> steps;
    std::string message;
  };
  const Case cases[] = {
      {{},
       "The server did not answer: nothing came back from wss://example.livekit.cloud/ within 3 seconds."},
      {{JoinStep::answered},
       "The server answered but did not let Korvane into the room: nothing more came from "
       "wss://example.livekit.cloud/ within 2 seconds."},
      {{JoinStep::answered, JoinStep::admitted},
       "The server let Korvane into the room and then stopped: nothing more came from "
       "wss://example.livekit.cloud/ within 1 second."},
      {{JoinStep::answered, JoinStep::admitted, JoinStep::connectingMedia, JoinStep::admitted},
       "The server let Korvane into the room, but the connection for the room's sound and pictures was not "
       "made within 1 second (wss://example.livekit.cloud/)."},
  };
  auto waiting =
      controllerWithLimits(client, std::chrono::seconds(3), std::chrono::seconds(2), std::chrono::seconds(1));
  prepare = [](FakeRoom& room) { room.holdJoin = true; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::size_t rooms = client->rooms().size();
    waiting->connect(kUrl, "TOKEN");
    ASSERT_TRUE(
        pumpUntil([&] { return client->rooms().size() == rooms + 1 && client->lastRoom()->joining(); }));
    const std::shared_ptr<FakeRoom> stalled = client->lastRoom();
    for (JoinStep step : c.steps) stalled->reportProgress(step);
    ASSERT_TRUE(pumpUntil([&] { return !waiting->connection().is(Kind::connecting); }));
    EXPECT_EQ(waiting->connection(), ConnectionState::failed(c.message));
    EXPECT_TRUE(stalled->left());

    stalled->finishJoin();  // the answer comes after all
    settle();
    EXPECT_TRUE(waiting->connection().is(Kind::failed));
    EXPECT_TRUE(waiting->participants().empty());
  }

  prepare = nullptr;
  waiting->connect(kUrl, "TOKEN");
  ASSERT_TRUE(pumpUntil([&] { return !waiting->connection().is(Kind::connecting); }));
  EXPECT_EQ(waiting->connection().kind, Kind::connected);
  EXPECT_EQ(client->rooms().size(), std::size(cases) + 1);
}

// A slow join that goes from step to step is not cut at the answer limit: each step has a limit
// of its own.
TEST_F(RoomControllerTest, AJoinThatKeepsGoingIsNotCutAtTheAnswerLimit) {
  auto slow = controllerWithLimits(client, std::chrono::milliseconds(200), std::chrono::minutes(1),
                                   std::chrono::minutes(1));
  prepare = [](FakeRoom& room) { room.holdJoin = true; };
  slow->connect(kUrl, "TOKEN");
  ASSERT_TRUE(pumpUntil([&] { return client->lastRoom() && client->lastRoom()->joining(); }));
  const std::shared_ptr<FakeRoom> room = client->lastRoom();
  for (JoinStep step : {JoinStep::answered, JoinStep::admitted, JoinStep::connectingMedia}) {
    room->reportProgress(step);
    pumpFor(400);  // twice the answer limit, counted after the join was sent
    ASSERT_TRUE(slow->connection().is(Kind::connecting)) << slow->connection().message;
  }
  room->finishJoin();
  ASSERT_TRUE(pumpUntil([&] { return !slow->connection().is(Kind::connecting); }));
  EXPECT_EQ(slow->connection().kind, Kind::connected);
}

// Making the room (where the client's module is loaded) runs off the main thread: connect()
// returns at once and the event loop goes on; leaving while the room is still being made ends at
// once, and that room is left when it comes. The answer limit counts from the sent join, not
// from the connect.
TEST_F(RoomControllerTest, TheRoomIsMadeOffTheMainThreadAndTheLimitCountsFromTheSentJoin) {
  auto controller = controllerWithLimits(client, std::chrono::milliseconds(300), std::chrono::minutes(1),
                                         std::chrono::minutes(1));
  std::promise<void> loaded;
  std::shared_future<void> loading = loaded.get_future().share();
  prepare = [&loading](FakeRoom& room) {
    room.holdJoin = true;
    loading.wait_for(std::chrono::seconds(20));
  };
  controller->connect(kUrl, "TOKEN");
  EXPECT_TRUE(controller->connection().is(Kind::connecting));
  EXPECT_TRUE(client->rooms().empty());  // still being made
  bool disconnected = false;
  controller->disconnect([&] { disconnected = true; });
  ASSERT_TRUE(pumpUntil([&] { return disconnected; }));
  EXPECT_TRUE(client->rooms().empty());
  EXPECT_EQ(controller->connection().kind, Kind::disconnected);
  loaded.set_value();
  ASSERT_TRUE(pumpUntil([&] { return client->lastRoom() && client->lastRoom()->left(); }));
  settle();
  EXPECT_EQ(controller->connection().kind, Kind::disconnected);

  std::promise<void> loadedAgain;
  loading = loadedAgain.get_future().share();
  controller->connect(kUrl, "TOKEN");
  pumpFor(600);  // twice the answer limit while the room is being made
  ASSERT_TRUE(controller->connection().is(Kind::connecting)) << controller->connection().message;
  QElapsedTimer sinceLoaded;
  sinceLoaded.start();
  loadedAgain.set_value();
  ASSERT_TRUE(pumpUntil([&] { return !controller->connection().is(Kind::connecting); }));
  EXPECT_GE(sinceLoaded.elapsed(), 300);
  EXPECT_EQ(controller->connection(), ConnectionState::failed("The server did not answer: nothing came back "
                                                              "from wss://example.livekit.cloud/."));
}

// A room of two, then three: every track recorded from its own start, one unpublished on the
// way, the rest stopped together.
TEST_F(RoomControllerTest, RecordingLeavesTracksEditorChannelsManifestAndMetadata) {
  std::shared_ptr<FakeParticipant> alice, bob;
  prepare = [&](FakeRoom& r) {
    alice = r.addParticipant("PA_alice", "alice", "Alice");
    alice->publish("TR_cam", TrackKind::video, TrackSource::camera)->subscribe();
    alice->publish("TR_mic", TrackKind::audio, TrackSource::microphone)->subscribe();
    bob = r.addParticipant("PA_bob", "bob", std::nullopt);
    bob->publish("TR_screen", TrackKind::video, TrackSource::screenShareVideo)->subscribe();
    bob->publish("TR_bobmic", TrackKind::audio, TrackSource::microphone)->subscribe();
  };
  join();
  controller->startRecording();
  ASSERT_TRUE(controller->isRecording());
  ASSERT_TRUE(controller->sessionDirectory());
  EXPECT_EQ(lines.lines.front(),
            "LiveKitTrackRecorder: start video → channel-10-livekit-PA_alice-camera-0.mp4");

  // Steps of 1/8 s, exact on the fake clock. Bob's sound comes from the start, his screen from
  // 250 ms, Alice's camera from 500 ms and her sound from 1500 ms; Bob stops sharing at 2 s and
  // Carol comes in with her camera at 2.5 s; the recording stops at 3 s.
  std::shared_ptr<FakePublication> carolCamera;
  const SolidPicture screen(160, 90, 220, 220, 220);
  for (int step = 0; step < 24; ++step) {
    if (step == 16) {
      room->unpublish(bob, bob->publication("TR_screen"));
      settle();
    }
    if (step == 20) {
      auto carol = room->addParticipant("PA_carol", "carol", "Carol");
      carolCamera = room->publishAndSubscribe(carol, "TR_carol", TrackKind::video, TrackSource::camera);
      settle();
    }
    bob->publication("TR_bobmic")->audioTrack()->deliverSine(48000, 2, 6000, 300, 0.4);
    if (step >= 2 && step < 16) bob->publication("TR_screen")->videoTrack()->deliver(screen.view());
    if (step >= 4) alice->publication("TR_cam")->videoTrack()->deliverTestPicture(160, 90, step);
    if (step >= 12) alice->publication("TR_mic")->audioTrack()->deliverSine(48000, 1, 6000, 440, 0.5);
    if (carolCamera) carolCamera->videoTrack()->deliverTestPicture(160, 90, step);
    clock.advance(0.125);
  }
  controller->stopRecording();
  EXPECT_FALSE(controller->isRecording());
  EXPECT_TRUE(controller->isFinishing());
  waitFinished();

  // The files: the first video track to leave service is the display, the first sound the
  // microphone; every other track keeps its own file, all sound converted.
  EXPECT_EQ(filesInRecording(),
            (std::vector<std::string>{"channel-10-livekit-PA_alice-camera-0.mp4",
                                      "channel-10-livekit-PA_bob-microphone-0.m4a",
                                      "channel-10-livekit-PA_carol-camera-0.mp4", "channel-2-display-0.mp4",
                                      "channel-3-microphone-0.m4a", "livekit-room.json", "metadata.json"}));

  const json::Json manifest = json::readFile(recordingDir() / "livekit-room.json");
  const json::Json expected = json::parse(R"({
    "url": "wss://example.livekit.cloud/",
    "roomName": "standup",
    "recordingStartedAt": "2025-02-19T21:20:00.250Z",
    "recordingEndedAt": "2025-02-19T21:20:03.250Z",
    "tracks": [
      {"participantSid": "PA_bob", "participantIdentity": "bob", "participantName": "bob",
       "source": "screen-share-video", "kind": "video", "filename": "channel-2-display-0.mp4",
       "startedAtMs": 250, "endedAtMs": 2000, "width": 160, "height": 90},
      {"participantSid": "PA_alice", "participantIdentity": "alice", "participantName": "Alice",
       "source": "camera", "kind": "video", "filename": "channel-10-livekit-PA_alice-camera-0.mp4",
       "startedAtMs": 500, "endedAtMs": 3000, "width": 160, "height": 90},
      {"participantSid": "PA_alice", "participantIdentity": "alice", "participantName": "Alice",
       "source": "microphone", "kind": "audio", "filename": "channel-3-microphone-0.m4a",
       "startedAtMs": 1500, "endedAtMs": 3000, "sampleRate": 48000, "channelCount": 1},
      {"participantSid": "PA_bob", "participantIdentity": "bob", "participantName": "bob",
       "source": "microphone", "kind": "audio", "filename": "channel-10-livekit-PA_bob-microphone-0.m4a",
       "startedAtMs": 0, "endedAtMs": 3000, "sampleRate": 48000, "channelCount": 2},
      {"participantSid": "PA_carol", "participantIdentity": "carol", "participantName": "Carol",
       "source": "camera", "kind": "video", "filename": "channel-10-livekit-PA_carol-camera-0.mp4",
       "startedAtMs": 2500, "endedAtMs": 3000, "width": 160, "height": 90}
    ]})");
  EXPECT_EQ(manifest, expected) << manifest.dump(2);
  const std::string manifestText = json::readRegularFile(recordingDir() / "livekit-room.json");
  EXPECT_EQ(manifestText.find(".0"), std::string::npos);  // whole numbers have no fraction part
  EXPECT_EQ(manifestText.find("SECRET"), std::string::npos);

  const json::Json metadata = json::readFile(recordingDir() / "metadata.json");
  EXPECT_EQ(metadata, json::parse(R"({"logFilename": "", "recorderVersion": "1.0.0", "recorders": [],
    "sessions": [{"durationMs": 3000, "processTimeStartMs": 0, "processTimeEndMs": 3000,
                  "unixStartMs": 1740000000250, "unixEndMs": 1740000003250}],
    "state": "stopped"})"))
      << metadata.dump(2);

  // Both channels start at the recording's start: the display holds Bob's first picture until
  // his second at 375 ms; the microphone is silent until Alice's first sound at 1.5 s.
  const DecodedMovie display = decodeMovie(recordingDir() / "channel-2-display-0.mp4");
  ASSERT_EQ(display.error, "");
  ASSERT_GE(display.times.size(), 2u);
  EXPECT_DOUBLE_EQ(display.times[0], 0.0);
  EXPECT_DOUBLE_EQ(display.times[1], 0.375);
  EXPECT_EQ(display.times.size(), 14u);
  const std::vector<float> microphone = decodeMono(recordingDir() / "channel-3-microphone-0.m4a");
  EXPECT_NEAR(double(microphone.size()) / 48000, 3.0, 0.03);
  EXPECT_LT(peak(microphone, 0, 48000 * 14 / 10), 0.01);
  EXPECT_GT(peak(microphone, 48000 * 16 / 10, 48000 * 29 / 10), 0.4);
  // Bob's own sound keeps its own start (the manifest's 0) and length.
  const std::vector<float> bobSound =
      decodeMono(recordingDir() / "channel-10-livekit-PA_bob-microphone-0.m4a");
  EXPECT_NEAR(double(bobSound.size()) / 48000, 3.0, 0.03);
  EXPECT_GT(peak(bobSound, 0, 4800), 0.3);
}

TEST_F(RoomControllerTest, PeerChosenNamesAreSanitisedAndNeverShareAFile) {
  std::shared_ptr<FakeParticipant> guest;
  prepare = [&](FakeRoom& r) {
    guest = r.addParticipant("../../etc/x y", "<b>guest</b>", "<img src=x>");
    guest->publish("TR_a", TrackKind::video, TrackSource::screenShareVideo)->subscribe();
  };
  join();
  controller->startRecording();
  guest->publication("TR_a")->videoTrack()->deliverTestPicture(64, 48, 0);
  // The share stops and starts again: a new track with the same label.
  room->unpublish(guest, guest->publication("TR_a"));
  auto again = room->publishAndSubscribe(guest, "TR_b", TrackKind::video, TrackSource::screenShareVideo);
  settle();
  clock.advance(0.5);
  again->videoTrack()->deliverTestPicture(64, 48, 1);
  controller->stopRecording();
  waitFinished();

  const json::Json manifest = json::readFile(recordingDir() / "livekit-room.json");
  ASSERT_EQ(manifest["tracks"].size(), 2u);
  EXPECT_EQ(manifest["tracks"][0]["filename"], "channel-2-display-0.mp4");
  EXPECT_EQ(manifest["tracks"][1]["filename"], "channel-10-livekit-______etc_x_y-screen-share-video-1.mp4");
  // The texts themselves are kept as they came, as data.
  EXPECT_EQ(manifest["tracks"][1]["participantSid"], "../../etc/x y");
  EXPECT_EQ(manifest["tracks"][1]["participantName"], "<img src=x>");
  EXPECT_EQ(
      decodeMovie(recordingDir() / "channel-10-livekit-______etc_x_y-screen-share-video-1.mp4").frames.size(),
      1u);
  EXPECT_EQ(decodeMovie(recordingDir() / "channel-2-display-0.mp4").frames.size(), 1u);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string().find("etc/x"), std::string::npos) << entry.path();
}

TEST_F(RoomControllerTest, LostConnectionFinalisesTheRecordingAndFails) {
  std::shared_ptr<FakeParticipant> guest;
  prepare = [&](FakeRoom& r) {
    guest = r.addParticipant("PA_g", "guest", "Guest");
    guest->publish("TR_mic", TrackKind::audio, TrackSource::microphone)->subscribe();
  };
  join();
  controller->startRecording();
  for (int i = 0; i < 8; ++i) {
    guest->publication("TR_mic")->audioTrack()->deliverSine(48000, 1, 6000);
    clock.advance(0.125);
  }
  room->loseConnection("server closed the room");
  ASSERT_TRUE(pumpUntil([&] { return controller->connection().is(Kind::failed); }));
  EXPECT_EQ(controller->connection().message, "The connection to the room was lost: server closed the room");
  EXPECT_TRUE(controller->participants().empty());
  waitFinished();
  EXPECT_TRUE(fs::exists(recordingDir() / "channel-3-microphone-0.m4a"));
  const json::Json manifest = json::readFile(recordingDir() / "livekit-room.json");
  EXPECT_EQ(manifest["tracks"][0]["endedAtMs"], 1000);
  EXPECT_EQ(manifest["url"], "wss://example.livekit.cloud/");
  // The room is released: the next join makes a new one.
  const std::size_t rooms = client->rooms().size();
  prepare = nullptr;
  join();
  EXPECT_EQ(client->rooms().size(), rooms + 1);
}

TEST_F(RoomControllerTest, DisconnectFinishesTheRecordingBeforeLeavingAndNoStartWhileFinishing) {
  prepare = [](FakeRoom& r) { r.roomName.reset(); };
  join();
  EXPECT_TRUE(controller->sessionDirectory() == std::nullopt);
  controller->startRecording();
  controller->startRecording();  // a second start changes nothing
  EXPECT_EQ(sessionsMade, 1);
  clock.advance(12.5);
  controller->stopRecording();
  controller->startRecording();  // still finishing: no new recording over it
  EXPECT_FALSE(controller->isRecording());
  EXPECT_EQ(sessionsMade, 1);
  waitFinished();

  // A recording with no tracks still leaves its metadata and an empty manifest without a room
  // name.
  const json::Json manifest = json::readFile(recordingDir() / "livekit-room.json");
  EXPECT_EQ(manifest["tracks"], json::Json::array());
  EXPECT_FALSE(manifest.contains("roomName"));
  EXPECT_EQ(json::readFile(recordingDir() / "metadata.json")["sessions"][0]["durationMs"], 12500);

  controller->startRecording();
  ASSERT_TRUE(controller->isRecording());
  const fs::path second = *controller->sessionDirectory();
  bool disconnected = false;
  controller->disconnect([&] { disconnected = true; });
  EXPECT_TRUE(controller->isFinishing());
  EXPECT_FALSE(room->left());  // the recording is finished first
  ASSERT_TRUE(pumpUntil([&] { return disconnected; }));
  EXPECT_TRUE(room->left());
  EXPECT_TRUE(fs::exists(second / "recording" / "livekit-room.json"));
  EXPECT_EQ(controller->connection().kind, Kind::disconnected);
  EXPECT_TRUE(controller->participants().empty());
  EXPECT_EQ(controller->sessionDirectory(), second);  // still there to be opened
  // Not joined: a start makes nothing.
  controller->startRecording();
  EXPECT_FALSE(controller->isRecording());
}

TEST(RoomNames, StoredAddressesKeepNoTokenAndFilePartsOnlySafeCharacters) {
  EXPECT_EQ(storableServerUrl("wss://user:pw@example.com/rtc?access_token=abc#x"), "wss://example.com/rtc");
  EXPECT_EQ(storableServerUrl("wss://example.com"), "wss://example.com");
  EXPECT_EQ(storableServerUrl("not a url?access_token=abc"), "not a url");
  EXPECT_EQ(fileNamePart("PA_x-9"), "PA_x-9");
  EXPECT_EQ(fileNamePart(""), "unknown");
  EXPECT_EQ(fileNamePart("é/."), "____");  // two bytes of UTF-8, a slash and a dot
  EXPECT_EQ(fileNamePart(std::string(100, 'a')).size(), 64u);
}

}  // namespace
}  // namespace korvane::room
