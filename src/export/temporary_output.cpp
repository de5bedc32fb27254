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

namespace {

// Bytes of the destination's name kept in the temporary file's name, so that
// the hidden name stays within the file system's limit of 255.
constexpr std::size_t kNameBytes = 200;

std::string quoted(const fs::path& path) {
  std::string text(1, '"');
  text += path.string();
  text += '"';
  return text;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::optional<std::string> destinationProblem(const fs::path& destination) {
  if (destination.empty() || destination.filename().empty()) return "No output file";
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(destination, ec)))
    return "The destination " + quoted(destination) + " is a folder";
  return std::nullopt;
}

std::string cannotWrite(const fs::path& destination, int error) {
  return "Cannot write " + quoted(destination) + ": " + std::strerror(error);
}

media::Result<TemporaryOutput> TemporaryOutput::create(const fs::path& destination) {
  if (std::optional<std::string> problem = destinationProblem(destination)) return media::Error{*problem};
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  // A hidden name beside the destination; built by appending (GCC 12 warns
  // wrongly about "." + string at -O3).
  std::string name(1, '.');
  name += destination.filename().string().substr(0, kNameBytes);
  name += ".export-";
  // Made like any new file, with the permissions the user's umask leaves (mkstemp would
  // make it readable by its owner only, and the rename keeps that).
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string candidate = name;
    for (int i = 0; i < 6; ++i) candidate += kLetters[pick(random)];
    const fs::path path = folder / candidate;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return TemporaryOutput(path, destination);
    }
    error = errno;
  }
  return media::Error{cannotWrite(destination, error)};
}

TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept
    : path_(std::exchange(other.path_, {})), destination_(std::move(other.destination_)) {}

TemporaryOutput::~TemporaryOutput() {
  discard();
}

std::string TemporaryOutput::forDestination(std::string message) const {
  if (path_.empty()) return message;
  // Whole paths first, then a bare name (as some libraries print it).
  replaceAll(message, path_.string(), destination_.string());
  replaceAll(message, path_.filename().string(), destination_.filename().string());
  return message;
}

media::Status TemporaryOutput::write(std::string_view bytes) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return media::Error{cannotWrite(destination_, errno)};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return media::Error{cannotWrite(destination_, error)};
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return media::Error{cannotWrite(destination_, errno)};
  return {};
}

void TemporaryOutput::discard() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
  path_.clear();
}

media::Status TemporaryOutput::commit() {
  // On the disk before it takes the place of an earlier file: a crash right
  // after the rename must not leave an empty one there. Some file systems
  // also find a full disk only now.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (::fsync(fd) != 0) error = errno;
    ::close(fd);
  }
  if (error == 0 && ::rename(path_.c_str(), destination_.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return media::Error{cannotWrite(destination_, error)};
  }
  path_.clear();
  return {};
}

}  // namespace korvane::exporting
