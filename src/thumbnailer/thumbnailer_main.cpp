// korvane-thumbnailer -s SIZE PACKAGE OUTPUT.png
//
// Run by the desktop's thumbnail service (see data/korvane.thumbnailer): writes a
// transparent SIZE × SIZE PNG with the package's preview picture fitted into it.
// A package without a readable preview gets no thumbnail: nothing is written, the
// reason goes to standard error (the preview's, or that the path is no project) and
// the exit status is 1. Wrong arguments give the usage and status 2.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "thumbnailer/preview_image.h"
#include "thumbnailer/preview_window.h"
#include "thumbnailer/thumbnail.h"

namespace {

constexpr int kMaxSize = 4096;

int usage() {
  std::fputs("Usage: korvane-thumbnailer -s SIZE PACKAGE OUTPUT.png\n", stderr);
  return 2;
}

bool writeAll(int fd, const QByteArray& data) {
  const char* at = data.constData();
  std::size_t left = static_cast<std::size_t>(data.size());
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writePng(const QImage& image, const std::filesystem::path& path) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!QImageWriter(&buffer, "png").write(image) || data.isEmpty()) return false;
  // Written beside the output and renamed over it: a failure leaves no half file, and
  // whatever stood at the output (a symbolic link included) is replaced, never written
  // through.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string name = ".";
  name += path.filename().string();
  name += ".XXXXXX";
  std::string temporary = (folder / name).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, data);
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || QByteArray(argv[1]) != "-s") return usage();
  bool isNumber = false;
  const int size = QByteArray(argv[2]).toInt(&isNumber);
  if (!isNumber || size < 1 || size > kMaxSize) return usage();
  const std::filesystem::path package(argv[3]);
  const std::filesystem::path output(argv[4]);

  QImageReader::setAllocationLimit(korvane::thumbnailer::kMaxDecodedMegabytes);
  const std::optional<QImage> preview = korvane::thumbnailer::loadPreviewImage(package);
  if (!preview) {
    std::fprintf(
        stderr, "korvane-thumbnailer: %s: %s\n", argv[3],
        korvane::thumbnailer::notAProject(package).value_or(korvane::thumbnailer::kPreviewUnavailable));
    return 1;
  }
  if (!writePng(korvane::thumbnailer::renderThumbnail(*preview, size), output)) {
    std::fprintf(stderr, "korvane-thumbnailer: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
