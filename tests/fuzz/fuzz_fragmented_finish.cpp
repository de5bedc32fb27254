// Finishing a fragmented movie left by a recording that was cut short.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_media_file.h"
#include "platform/media/fragmented_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  (void)media::finishFragmentedFile(fuzz::writeInput(data, size, ".mov"));
  return 0;
}
