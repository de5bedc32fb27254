#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/media/top_level_boxes.h"
#include "platform/media/video_reader.h"
#include "support/temp_dir.h"

namespace korvane::test {

// Turns the Qt event loop until `condition` holds (what background jobs deliver arrives
// through it); false when it still does not after `seconds`.
inline bool processEventsUntil(const std::function<bool()>& condition, int seconds = 60) {
  const QDeadlineTimer deadline(std::chrono::seconds{seconds});
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// Every path below `root`, relative, folders with a trailing "/".
inline std::set<std::string> listTree(const std::filesystem::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = std::filesystem::relative(it->path(), root).string();
    if (it->is_directory()) rel += "/";
    out.insert(rel);
  }
  return out;
}

// The pictures a movie holds as it stands on disk (0 while it has no movie header yet).
inline int pictureCount(const std::filesystem::path& file) {
  if (boxTypes(file).find("moov") == std::string::npos) return 0;
  auto reader = media::VideoReader::open(file);
  if (!reader) return 0;
  media::VideoFrame frame;
  int count = 0;
  for (auto more = reader->read(frame); more && *more; more = reader->read(frame)) ++count;
  return count;
}

// A filesystem of `bytes` (tmpfs) mounted over `dir` while the object lives; mounted() says
// whether this process may mount one.
class SmallFilesystem {
 public:
  SmallFilesystem(std::filesystem::path dir, std::size_t bytes) : dir_(std::move(dir)) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallFilesystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  bool mounted() const { return mounted_; }
  std::uint64_t freeBytes() const {
    struct statvfs info {};
    if (::statvfs(dir_.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

inline unsigned permissions(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace korvane::test
