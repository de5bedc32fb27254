// korvane-preview PACKAGE
//
// Shows a project package's preview picture in a window, fitted on black. A
// package without a readable preview (never saved, or a damaged Preview.png)
// gets the message "Preview not available — save the project to generate one."
// on the standard error and the exit status 1, before any window opens; a path
// that is no project's folder gets the reason instead ("This folder is not a
// Korvane project.").

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "thumbnailer/preview_image.h"
#include "thumbnailer/preview_window.h"

namespace thumbnailer = korvane::thumbnailer;

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("Usage: korvane-preview PACKAGE\nShows the preview picture of a Korvane project package.");
    return 0;
  }
  if (argc != 2) {
    std::fputs("Usage: korvane-preview PACKAGE\n", stderr);
    return 2;
  }
  std::error_code ignored;
  std::filesystem::path package = std::filesystem::absolute(argv[1], ignored).lexically_normal();
  if (!package.has_filename()) package = package.parent_path();

  // Read before the application starts, so that the message needs no display.
  QImageReader::setAllocationLimit(thumbnailer::kMaxDecodedMegabytes);
  std::optional<QImage> image = thumbnailer::loadPreviewImage(package);
  if (!image) {
    std::fprintf(stderr, "%s\n",
                 thumbnailer::notAProject(package).value_or(thumbnailer::kPreviewUnavailable));
    return 1;
  }

  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName("korvane-preview");
  QGuiApplication::setApplicationDisplayName("Korvane");
  QGuiApplication::setDesktopFileName("korvane");
  const QSize imageSize = image->size();
  thumbnailer::PreviewWindow window(std::move(*image));
  window.setTitle(QString::fromStdString(package.filename().string()));
  QSize available(1280, 800);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableSize() * 0.9;
  window.resize(thumbnailer::initialPreviewSize(imageSize, available));
  window.show();
  window.requestActivate();
  return app.exec();
}
