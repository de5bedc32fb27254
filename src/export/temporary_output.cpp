#include "export/temporary_output.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace korvane::exporting {
namespace fs = std::filesystem;

media::Result<TemporaryOutput> TemporaryOutput::create(const fs::path& destination) {
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  // A hidden name beside the destination; built by appending (GCC 12 warns
  // wrongly about "." + string at -O3).
  std::string name(1, '.');
  name += destination.filename().string();
  name += ".export-XXXXXX";
  std::string pattern = (folder / name).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    return media::Error{"Cannot create a file in \"" + folder.string() + "\": " + std::strerror(errno)};
  ::close(fd);
  return TemporaryOutput(pattern);
}

TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryOutput::~TemporaryOutput() {
  discard();
}

void TemporaryOutput::discard() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
  path_.clear();
}

media::Status TemporaryOutput::commit(const fs::path& destination) {
  if (::rename(path_.c_str(), destination.c_str()) != 0)
    return media::Error{"Cannot write \"" + destination.string() + "\": " + std::strerror(errno)};
  path_.clear();
  return {};
}

}  // namespace korvane::exporting
