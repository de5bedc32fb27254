#pragma once

#include <QImage>
#include <QRectF>

// The drawing of a package's thumbnail: the preview picture fitted whole into
// the square the thumbnail service asks for, centred, on transparency.
namespace korvane::thumbnailer {

// Where a picture of imageWidth × imageHeight is drawn in a box of
// boxWidth × boxHeight: a picture wider than the box fills its width and is
// centred vertically; any other fills its height and is centred horizontally.
// A height below 1 counts as no height: the aspect is then the width itself.
QRectF fittedRect(double imageWidth, double imageHeight, double boxWidth, double boxHeight);

// A transparent size × size picture with `image` drawn into its fitted
// rectangle, smoothly scaled. Nothing is painted outside that rectangle.
QImage renderThumbnail(const QImage& image, int size);

}  // namespace korvane::thumbnailer
