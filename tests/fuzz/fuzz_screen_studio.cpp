// A Screen Studio bundle's project.json and recording metadata: the strict decode, and the
// translation of whatever decodes into a project file that must encode and read back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "import/project_translation.h"
#include "import/screen_studio_format.h"
#include "model/json_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<screenstudio::RecordingMetadata> metadata;
  try {
    metadata = screenstudio::decodeRecordingMetadata(text);
    (void)screenstudio::recordingFrame(metadata);
  } catch (const json::DecodeError&) {
  }
  try {
    const screenstudio::Project project = screenstudio::decodeProject(text);
    ImportReport report;
    const ProjectData translated = screenstudio::translate(project.json, metadata, report);
    if (report.unsupported.size() < 8) throw std::logic_error("the fixed report lines are missing");
    if (!(ProjectData::decode(translated.encode()) == translated))
      throw std::logic_error("the translated project does not read back");
  } catch (const json::DecodeError&) {
  }
  return 0;
}
