#include "room/room_client.h"

namespace korvane::room {

namespace {

class UnavailableRoom : public Room {
 public:
  void setEvents(std::shared_ptr<RoomEvents>) override {}
  void join(const std::string&, const std::string&,
            std::function<void(std::optional<std::string>)> done) override {
    done(std::string(UnavailableRoomClient::kUnavailableMessage));
  }
  void leave(std::function<void()> done) override { done(); }
  std::vector<std::shared_ptr<RemoteParticipant>> remoteParticipants() const override { return {}; }
  std::optional<std::string> name() const override { return std::nullopt; }
  std::optional<std::string> serverUrl() const override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<Room> UnavailableRoomClient::makeRoom() {
  return std::make_shared<UnavailableRoom>();
}

}  // namespace korvane::room
