#include "room/room_client.h"

#include "modules/module_loader.h"

namespace korvane::room {

namespace {

// A room whose every join fails with one text.
class UnavailableRoom : public Room {
 public:
  explicit UnavailableRoom(std::string reason) : reason_(std::move(reason)) {}
  void setEvents(std::shared_ptr<RoomEvents>) override {}
  void join(const std::string&, const std::string&,
            std::function<void(std::optional<std::string>)> done) override {
    done(reason_);
  }
  void leave(std::function<void()> done) override { done(); }
  std::vector<std::shared_ptr<RemoteParticipant>> remoteParticipants() const override { return {}; }
  std::optional<std::string> name() const override { return std::nullopt; }
  std::optional<std::string> serverUrl() const override { return std::nullopt; }

 private:
  std::string reason_;
};

// " within 10 seconds": a limit in whole seconds, else nothing.
std::string within(std::optional<std::chrono::milliseconds> limit) {
  if (!limit) return "";
  const auto ms = limit->count();
  if (ms < 1000 || ms % 1000 != 0) return "";
  return " within " + std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

std::string stalledJoinText(std::optional<JoinStep> reached, const std::string& where,
                            std::optional<std::chrono::milliseconds> limit) {
  if (!reached) return "The server did not answer: nothing came back from " + where + within(limit) + ".";
  switch (*reached) {
    case JoinStep::answered:
      return "The server answered but did not let Korvane into the room: nothing more came from " + where +
             within(limit) + ".";
    case JoinStep::admitted:
      return "The server let Korvane into the room and then stopped: nothing more came from " + where +
             within(limit) + ".";
    case JoinStep::connectingMedia:
      break;
  }
  return "The server let Korvane into the room, but the connection for the room's sound and pictures was "
         "not made" +
         within(limit) + " (" + where + ").";
}

std::shared_ptr<Room> UnavailableRoomClient::makeRoom() {
  return std::make_shared<UnavailableRoom>(kUnavailableMessage);
}

std::shared_ptr<Room> LoadedRoomClient::makeRoom() {
  std::shared_ptr<RoomClient> client;
  {
    std::lock_guard hold(lock_);
    if (!loaded_) {
      const modules::LoadedModule module =
          modules::load({"livekit", "Joining LiveKit rooms", "libprotobuf32", kRoomClientInterface});
      if (!module) return std::make_shared<UnavailableRoom>(module.error);
      loaded_ = module.as<RoomClientModule>().makeClient();
    }
    client = loaded_;
  }
  return client->makeRoom();
}

}  // namespace korvane::room
