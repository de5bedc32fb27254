#include "editor/unreadable_copy.h"
#include "model/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "model/json_io.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& file, const std::string& why) {
  throw std::runtime_error("no copy of " + file.filename().string() + " was kept: " + why);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

fs::path keepUnreadableCopy(const fs::path& file, const std::string& date) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    fail(file, err == ELOOP ? std::string("it is a symbolic link") : std::strerror(err));
  }
  struct stat original {};
  if (::fstat(fd.get(), &original) != 0) fail(file, std::strerror(errno));
  if (!S_ISREG(original.st_mode)) fail(file, "it is not a regular file");

  const fs::path folder = file.parent_path();
  const std::string prefix = file.stem().string() + ".unreadable-";
  const std::string extension = file.extension().string();

  // The same bytes kept at an earlier opening.
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(extension)) continue;
    struct stat kept {};
    if (::lstat(it->path().c_str(), &kept) == 0 && S_ISREG(kept.st_mode) && sameFile(kept, original))
      return it->path();
  }

  fs::path copy = folder / (prefix + date + extension);
  for (int n = 2; fs::exists(fs::symlink_status(copy, error)); ++n)
    copy = folder / (prefix + date + " (" + std::to_string(n) + ")" + extension);

  json::AtomicFileWriter writer(copy);
  std::vector<char> buffer(1u << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(file, std::strerror(errno));
    }
    if (n == 0) break;
    writer.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  writer.commit();
  // The copy carries the original's date, which is how a later opening knows it.
  const struct timespec times[2] = {original.st_atim, original.st_mtim};
  ::utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return copy;
}

}  // namespace korvane
