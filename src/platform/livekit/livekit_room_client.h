#pragma once

// The room client over LiveKit's native client library (ffi_client.h): joins with the URL and
// the token, subscribes by itself to every remote track, keeps the remote participants and
// their publications as the library reports them, and turns a subscribed track's stream of
// pictures (I420) or sound (16-bit PCM at 48 kHz) into the sinks' calls. The library is loaded
// at the first join; a library that cannot be loaded fails the join with the reason.
//
// Events and media reach the receivers on the client's own thread (never the library's).
// Every handle the library hands over is dropped: those of a publication or a participant when
// it goes, of a track when it is unsubscribed, the room's when it is left.

#include <memory>

#include "platform/livekit/ffi_client.h"
#include "room/room_client.h"

namespace korvane::livekit {

class LiveKitRoomClient : public room::RoomClient {
 public:
  explicit LiveKitRoomClient(LibraryLocation where = defaultLibraryLocation());
  std::shared_ptr<room::Room> makeRoom() override;

 private:
  LibraryLocation where_;
};

}  // namespace korvane::livekit
