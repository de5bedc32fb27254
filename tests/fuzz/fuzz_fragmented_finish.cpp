// Finishing a fragmented movie left by a recording that was cut short.
// Contract: a finish that fails leaves the file byte for byte as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_media_file.h"
#include "platform/media/fragmented_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::filesystem::path file = fuzz::writeInput(data, size, ".mov");
  if (!media::finishFragmentedFile(file)) {
    if (fuzz::readFile(file) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  }
  return 0;
}
