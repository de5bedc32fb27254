// Renders the application icon's SVG as the PNG sizes of the hicolor icon theme:
//   korvane-render-icons SOURCE.svg OUTPUT_FOLDER SIZE...
// writes OUTPUT_FOLDER/SIZExSIZE/apps/korvane.png for each size.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("Usage: korvane-render-icons SOURCE.svg OUTPUT_FOLDER SIZE...\n", stderr);
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "korvane-render-icons: cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir output(QString::fromLocal8Bit(argv[2]));
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLocal8Bit(argv[i]).toInt();
    if (size < 1) return 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    const QString folder = QString("%1x%1/apps").arg(size);
    if (!output.mkpath(folder) || !image.save(output.filePath(folder + "/korvane.png"), "PNG")) {
      std::fprintf(stderr, "korvane-render-icons: cannot write the %d pixel icon\n", size);
      return 1;
    }
  }
  return 0;
}
