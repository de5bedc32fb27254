// LiveKit rooms through LiveKit's native client library (src/platform/livekit).

#include <memory>

#include "modules/module_loader.h"
#include "platform/livekit/livekit_room_client.h"

namespace korvane::livekit {
namespace {

class LiveKitModule final : public room::RoomClientModule {
 public:
  std::shared_ptr<room::RoomClient> makeClient() const override {
    return std::make_shared<LiveKitRoomClient>();
  }
};

}  // namespace
}  // namespace korvane::livekit

KORVANE_MODULE_ENTRY {
  static const korvane::livekit::LiveKitModule module;
  static const korvane::modules::ModuleEntry entry{"livekit", korvane::modules::korvaneVersion(),
                                                   korvane::room::kRoomClientInterface, &module};
  return &entry;
}
