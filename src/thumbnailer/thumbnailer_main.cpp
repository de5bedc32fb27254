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
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "thumbnailer/preview_image.h"
#include "thumbnailer/preview_window.h"
#include "thumbnailer/thumbnail.h"

namespace {

constexpr int kMaxSize = 4096;

int usage() {
  std::fputs("Usage: korvane-thumbnailer -s SIZE PACKAGE OUTPUT.png\n", stderr);
  return 2;
}

bool writePng(const QImage& image, const QString& path) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!QImageWriter(&buffer, "png").write(image) || data.isEmpty()) return false;
  // Written beside the output and renamed over it: a failure leaves no half file.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || QByteArray(argv[1]) != "-s") return usage();
  bool isNumber = false;
  const int size = QByteArray(argv[2]).toInt(&isNumber);
  if (!isNumber || size < 1 || size > kMaxSize) return usage();
  const std::filesystem::path package(argv[3]);
  const QString output = QString::fromLocal8Bit(argv[4]);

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
