// The recorded pointer moves, clicks and keystrokes as the editor reads them:
// from a file (mapped into memory, with no terminating byte after it), not
// from a string. The first byte picks which; the rest is the file.
// Contract: the file reads as its text decodes (the same events, or an
// error both ways), and what is read writes to a file that reads back equal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_media_file.h"
#include "model/json_io.h"
#include "model/telemetry.h"

namespace {

template <class Event>
std::optional<std::vector<Event>> decoded(std::string_view text) {
  try {
    return korvane::decodeTelemetry<Event>(text);
  } catch (const korvane::json::DecodeError&) {
    return std::nullopt;
  }
}

template <class Event>
std::optional<std::vector<Event>> read(const std::filesystem::path& file) {
  try {
    return korvane::readTelemetryFile<Event>(file);
  } catch (const korvane::json::DecodeError&) {
    return std::nullopt;
  }
}

template <class Event>
void check(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::filesystem::path file = fuzz::writeInput(data, size, ".json");
  const std::optional<std::vector<Event>> events = read<Event>(file);
  if (events != decoded<Event>({reinterpret_cast<const char*>(data), size})) std::abort();
  if (!events) return;
  const std::filesystem::path copy = fuzz::privateFolder() / "written.json";
  writeTelemetryFile(copy, *events);
  if (read<Event>(copy) != events) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      check<MouseMoveEvent>(data + 1, size - 1);
      break;
    case 1:
      check<MouseClickEvent>(data + 1, size - 1);
      break;
    default:
      check<KeystrokeEvent>(data + 1, size - 1);
      break;
  }
  return 0;
}
