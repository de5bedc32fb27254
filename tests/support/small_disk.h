#pragma once

// Folders that refuse writes, for tests of what a failed write leaves.
//
// SmallDisk: room for only a few bytes more, as on a full disk, made by the kernel
// rather than by a stand-in writer:
//
//  - as root (when mounting is allowed) a tmpfs of `bytes` mounted over a
//    fresh folder: a write past it fails with ENOSPC ("No space left on
//    device");
//  - otherwise a limit on the size of every file this process writes
//    (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write fails rather than
//    the process): a write past it fails with EFBIG ("File too large").
//
// Either way the folder is path(); files written there stop growing at about
// `bytes`. The limit lasts as long as the object.

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace korvane::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    folder_ = base_ / "disk";
    std::filesystem::create_directory(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
      reason_ = std::strerror(ENOSPC);
      return;
    }
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit small = previous_;
    small.rlim_cur = bytes;
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    reason_ = std::strerror(EFBIG);
  }
  ~SmallDisk() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    } else {
      ::setrlimit(RLIMIT_FSIZE, &previous_);
      ::signal(SIGXFSZ, previousHandler_);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& path() const { return folder_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return folder_ / name; }
  // The system's words for a write past the limit.
  const std::string& reason() const { return reason_; }
  bool isFileSystem() const { return mounted_; }

 private:
  TempDir base_;
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string reason_;
  rlimit previous_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

// A folder this process cannot write in: read-only by its permissions, or,
// for root (whom permissions do not stop), a read-only tmpfs. available() is
// false where neither can be had.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder() {
    folder_ = base_ / "read-only";
    std::filesystem::create_directory(folder_);
    if (::geteuid() != 0) {
      available_ = ::chmod(folder_.c_str(), 0555) == 0;
    } else {
      mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
      available_ = mounted_;
    }
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    ::chmod(folder_.c_str(), 0755);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool available() const { return available_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return folder_ / name; }

 private:
  TempDir base_;
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool available_ = false;
};

}  // namespace korvane::test
