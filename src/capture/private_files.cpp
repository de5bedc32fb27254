#include "capture/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "model/json_io.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcAppendOnlyFile, "korvane.capture.appendonlyfile")

void restrictToOwner(const std::filesystem::path& file) {
  if (::chmod(file.c_str(), 0600) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot protect " + file.string());
}

void writePrivateFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  // The folder is 0700, so the temporary file is out of reach before it is protected.
  json::writeFileAtomically(file, bytes);
  restrictToOwner(file);
}

void createPrivateFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
  ::close(fd);
}

AppendOnlyFile::AppendOnlyFile(std::filesystem::path file) : file_(std::move(file)) {
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    failed_ = true;
    errorNumber_ = errno;
    qCWarning(lcAppendOnlyFile).noquote()
        << "AppendOnlyFile: cannot create" << QString::fromStdString(file_.string()) << ":"
        << std::strerror(errno);
  }
}

AppendOnlyFile::~AppendOnlyFile() {
  close();
}

std::string AppendOnlyFile::failure() const {
  return failed_ ? std::string(std::strerror(errorNumber_)) : std::string();
}

void AppendOnlyFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void AppendOnlyFile::append(std::string_view bytes) {
  if (fd_ < 0 || failed_) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      errorNumber_ = errno;
      qCWarning(lcAppendOnlyFile).noquote()
          << "AppendOnlyFile: cannot append to" << QString::fromStdString(file_.string()) << ":"
          << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace korvane
