#include "thumbnailer/preview_image.h"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::thumbnailer {

std::optional<const char*> notAProject(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return "No such file or folder.";
  if (!std::filesystem::is_directory(status)) return "This file is not a Korvane project.";
  if (std::filesystem::exists(path / "project.json", ec) ||
      std::filesystem::is_directory(path / "recording", ec))
    return std::nullopt;
  return "This folder is not a Korvane project.";
}

std::optional<QImage> loadPreviewImage(const std::filesystem::path& package) {
  const std::filesystem::path file = package / kPreviewFileName;
  // Opened without following a link and without waiting on a pipe, then
  // checked to be a plain file of a sensible size.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      info.st_size > kMaxFileBytes) {
    ::close(fd);
    return std::nullopt;
  }
  QFile device;
  if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }

  QImageReader reader(&device, "png");
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  // Checked here as well as by the reader's own limit, which is process-wide.
  if (qint64(size.width()) * size.height() * 4 > qint64(kMaxDecodedMegabytes) * 1024 * 1024)
    return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  return image;
}

}  // namespace korvane::thumbnailer
