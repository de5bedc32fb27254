#pragma once

#include <QImage>
#include <QRasterWindow>
#include <QSize>

class QPainter;

// The window of the preview command: the package's preview picture fitted
// into the window on black, scaled up or down, keeping its proportions.
namespace korvane::thumbnailer {

// What the preview command says when a package has no readable preview.
inline constexpr const char* kPreviewUnavailable =
    "Preview not available — save the project to generate one.";

// Paints `area` black and `image` over it, fitted whole and centred: it fills
// the area's width or height, also when it is smaller than the area.
void paintPreview(QPainter& painter, const QRect& area, const QImage& image);

// The window's first size: the picture's own, made smaller in proportion
// where it does not fit in `available`.
QSize initialPreviewSize(QSize image, QSize available);

class PreviewWindow : public QRasterWindow {
 public:
  explicit PreviewWindow(QImage image);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Escape, Space and Return close the preview: closing is all it offers.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage image_;
};

}  // namespace korvane::thumbnailer
