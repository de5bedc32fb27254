// transcript.json, the captions looked up in it, and written back.

#include <cstddef>
#include <cstdint>

#include "model/json_io.h"
#include "model/transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  try {
    const TranscriptData transcript = decodeTranscript({reinterpret_cast<const char*>(data), size});
    for (const double ms : {0.0, 500.0, 1e9, -1.0}) (void)transcript.segmentAt(ms);
    (void)decodeTranscript(encodeTranscript(transcript));
  } catch (const json::DecodeError&) {
  } catch (const json::EncodeError&) {
  }
  return 0;
}
