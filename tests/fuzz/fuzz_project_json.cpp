// project.json as the editor decodes it, and written back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/json_io.h"
#include "model/project_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  try {
    const ProjectData project = ProjectData::decode({reinterpret_cast<const char*>(data), size});
    (void)ProjectData::decode(project.encode());
  } catch (const json::DecodeError&) {
  } catch (const json::EncodeError&) {
  }
  return 0;
}
