// A room recording's livekit-room.json.

#include <cstddef>
#include <cstdint>

#include "editor/room_manifest.h"
#include "model/json_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  try {
    (void)RoomManifest::decode({reinterpret_cast<const char*>(data), size});
  } catch (const json::DecodeError&) {
  }
  return 0;
}
