// A room joined as the application joins one: through the LiveKit module of the build
// (korvane-livekit.so), which the client loads when the first room is made.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "local_sfu.h"
#include "room/room_client.h"
#include "room/room_controller.h"
#include "support/pump_until.h"

namespace korvane::livekit {
namespace {

using korvane::test::pumpUntil;
using test::LocalSfu;
using Kind = room::ConnectionState::Kind;

bool moduleMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/korvane-livekit.so") != std::string::npos) return true;
  return false;
}

TEST(LiveKitModule, TheApplicationsClientJoinsThroughTheModule) {
  ASSERT_EQ(LocalSfu::unavailableReason(), "");
  LocalSfu sfu;
  ASSERT_NE(sfu.port(), 0);
  room::LiveKitRoomController::Options options;
  options.client = std::make_shared<room::LoadedRoomClient>();
  room::LiveKitRoomController controller(options);
  EXPECT_FALSE(moduleMapped());

  controller.connect(sfu.url(), sfu.token());
  ASSERT_TRUE(pumpUntil([&] { return !controller.connection().is(Kind::connecting); }));
  EXPECT_TRUE(controller.connection().is(Kind::connected)) << sfu.log();
  EXPECT_TRUE(moduleMapped());
  ASSERT_TRUE(pumpUntil([&] { return controller.participants().size() == 1; })) << sfu.log();

  bool left = false;
  controller.disconnect([&] { left = true; });
  ASSERT_TRUE(pumpUntil([&] { return left; }));
}

}  // namespace
}  // namespace korvane::livekit
