// A recording's metadata.json: the typed session record and the summary the
// editor reads from any document.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/json_io.h"
#include "model/recording_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)summarizeRecordingMetadata(text);  // never throws
  try {
    const RecordingSession session = decodeRecordingSession(text);
    (void)decodeRecordingSession(encodeRecordingSession(session));
  } catch (const json::DecodeError&) {
  } catch (const json::EncodeError&) {
  }
  return 0;
}
