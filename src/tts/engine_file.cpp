#include "tts/engine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace korvane::tts {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& file, int error) {
  throw fs::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

}  // namespace

EngineFile::EngineFile(const fs::path& file) : file_(file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    if (error == ELOOP) fail("refusing the file: it is a symbolic link", file, error);
    fail("cannot read the file", file, error);
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    fail("cannot read the file", file, error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    fail((std::string("refusing the file: ") + kindOf(info.st_mode)).c_str(), file, EINVAL);
  }
  size_ = info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

EngineFile::~EngineFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string EngineFile::read(std::uintmax_t maxBytes) {
  if (size_ > maxBytes) fail("refusing the file: it is larger than expected", file_, EFBIG);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size_) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > maxBytes) fail("refusing the file: it is larger than expected", file_, EFBIG);
      bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(maxBytes + 1, bytes.size() * 2)));
    }
    const ssize_t n = ::read(fd_, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read the file", file_, errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > maxBytes) fail("refusing the file: it is larger than expected", file_, EFBIG);
  bytes.resize(filled);
  return bytes;
}

std::string readEngineFile(const fs::path& file, std::uintmax_t maxBytes) {
  return EngineFile(file).read(maxBytes);
}

}  // namespace korvane::tts
