// LiveKit's client library as Korvane loads it: at the pinned version only, with a plain
// reason when it cannot be used, and joining a room that cannot be reached fails in plain
// words (never showing the token) and leaves no handle behind.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/livekit/ffi_client.h"
#include "platform/livekit/livekit_room_client.h"
#include "room/room_controller.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"

namespace korvane::livekit {
namespace {

namespace fs = std::filesystem;
using korvane::test::pumpUntil;
using Kind = room::ConnectionState::Kind;

// A TCP port on 127.0.0.1 that nothing listens on: bound, then closed.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(LiveKitLibrary, LoadsOnlyAtItsPinnedVersionAndSaysWhyNot) {
  const LibraryLocation where = defaultLibraryLocation();
  ASSERT_TRUE(fs::exists(where.library)) << "LiveKit's client package is missing: run scripts/install-deps";
  EXPECT_EQ(embeddedVersion(where.library), where.version);

  korvane::test::TempDir dir;
  struct Case {
    const char* what;
    LibraryLocation where;
    std::string says;
  };
  LibraryLocation wrongVersion = where;
  wrongVersion.version = "0.0.1";
  LibraryLocation missing = where;
  missing.library = dir / "rtc-node.linux-x64-gnu.node";
  LibraryLocation notTheLibrary = where;
  notTheLibrary.library = where.napiStub;
  for (const Case& c : {Case{"another version", wrongVersion,
                             "is version " + where.version + ", but this Korvane needs version 0.0.1"},
                        Case{"no file", missing, "is not installed"},
                        Case{"another library", notTheLibrary, "is not LiveKit's client library"}}) {
    std::string error;
    EXPECT_EQ(FfiClient::open(c.where, error), nullptr) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }

  std::string error;
  FfiClient* client = FfiClient::open(where, error);
  ASSERT_NE(client, nullptr) << error;
  EXPECT_EQ(client->version(), where.version);
  EXPECT_EQ(FfiClient::open(wrongVersion, error), client) << "one client serves the process";
}

TEST(LiveKitLibrary, ClosedPortFailsTheJoinSayingNothingAnswersAndDropsEveryHandle) {
  std::string error;
  ASSERT_NE(FfiClient::open(defaultLibraryLocation(), error), nullptr) << error;
  const std::int64_t handlesBefore = FfiClient::liveHandles();
  {
    room::LiveKitRoomController::Options options;
    options.client = std::make_shared<LiveKitRoomClient>();
    // The library's three tries at a closed port take a while on a loaded machine: the answer
    // limit only guards against a hang here.
    options.answerTimeout = std::chrono::minutes(2);
    room::LiveKitRoomController controller(options);
    const std::string url = "ws://127.0.0.1:" + std::to_string(closedPort());
    controller.connect(url + "/?access_token=TOKEN", "TOKEN");
    ASSERT_TRUE(pumpUntil([&] { return !controller.connection().is(Kind::connecting); }));
    EXPECT_EQ(controller.connection().kind, Kind::failed);
    EXPECT_EQ(controller.connection().message,
              "Nothing answers at " + url + "/: the server refused the connection.");
  }
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

}  // namespace
}  // namespace korvane::livekit
