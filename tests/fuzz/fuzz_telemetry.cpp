// The recorded pointer moves, clicks and keystrokes; the first byte picks
// which, the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/json_io.h"
#include "model/telemetry.h"

namespace {

template <class Event>
void roundTrip(std::string_view text) {
  using namespace korvane;
  try {
    (void)decodeTelemetry<Event>(encodeTelemetry(decodeTelemetry<Event>(text)));
  } catch (const json::DecodeError&) {
  } catch (const json::EncodeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      roundTrip<MouseMoveEvent>(text);
      break;
    case 1:
      roundTrip<MouseClickEvent>(text);
      break;
    default:
      roundTrip<KeystrokeEvent>(text);
      break;
  }
  return 0;
}
