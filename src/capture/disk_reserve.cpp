#include "capture/disk_reserve.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane {

Q_LOGGING_CATEGORY(lcDiskReserve, "korvane.capture.reserve")

DiskReserve::DiskReserve(const std::filesystem::path& folder, std::uint64_t bytes) {
  file_ = folder / fileName;
  ::unlink(file_.c_str());  // one a killed recording left
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) == 0)
    bytes = std::min<std::uint64_t>(bytes, std::uint64_t{disk.f_bavail} * disk.f_frsize / 8);
  if (bytes == 0) return;
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    qCWarning(lcDiskReserve).noquote() << "DiskReserve: cannot make" << QString::fromStdString(file_.string())
                                       << ":" << std::strerror(errno);
    return;
  }
  // posix_fallocate writes the blocks itself where the filesystem cannot allocate them.
  const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  ::close(fd);
  if (error != 0) {
    qCWarning(lcDiskReserve).noquote()
        << "DiskReserve: cannot keep" << bytes << "bytes:" << std::strerror(error);
    ::unlink(file_.c_str());
    return;
  }
  bytes_ = bytes;
}

DiskReserve::~DiskReserve() {
  release();
}

std::uint64_t DiskReserve::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

bool DiskReserve::release() {
  std::lock_guard lock(mutex_);
  if (bytes_ == 0) return false;
  ::unlink(file_.c_str());
  qCInfo(lcDiskReserve).noquote() << "DiskReserve: gave back" << bytes_
                                  << "bytes kept for the end of the recording";
  bytes_ = 0;
  return true;
}

}  // namespace korvane
