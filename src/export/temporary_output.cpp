#include "export/temporary_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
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
  name += ".export-";
  // Made like any new file, with the permissions the user's umask leaves (mkstemp would
  // make it readable by its owner only, and the rename keeps that).
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = name;
    for (int i = 0; i < 6; ++i) candidate += kLetters[pick(random)];
    const fs::path path = folder / candidate;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return TemporaryOutput(path);
    }
    if (errno != EEXIST) break;
  }
  return media::Error{"Cannot create a file in \"" + folder.string() + "\": " + std::strerror(errno)};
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
