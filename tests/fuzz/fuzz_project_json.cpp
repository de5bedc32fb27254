// project.json as the editor decodes it, and written back.
// Contract: a record that decodes encodes to a file that decodes to it again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/json_io.h"
#include "model/project_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  ProjectData project;
  try {
    project = ProjectData::decode({reinterpret_cast<const char*>(data), size});
  } catch (const json::DecodeError&) {
    return 0;
  }
  // Every number read is finite and every text valid UTF-8, so it encodes.
  if (!(ProjectData::decode(project.encode()) == project)) std::abort();
  return 0;
}
