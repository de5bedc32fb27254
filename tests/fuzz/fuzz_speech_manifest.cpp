// The speech models' manifest (model_manifest.json): its decode, which must refuse every path
// that could name a place outside the Models folder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tts/model_store.h"

namespace {

bool staysInside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::tts;
  Manifest manifest;
  try {
    manifest = Manifest::decode({reinterpret_cast<const char*>(data), size});
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const Manifest::Entry& entry : manifest.files) {
    if (!staysInside(entry.path)) throw std::logic_error("a manifest path leaves the Models folder");
    const std::string top = topLevelName(entry.path);
    if (isModelPackage(top)) (void)compiledName(top);
  }
  return 0;
}
