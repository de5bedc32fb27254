#pragma once

// Small drawing helpers shared by the overlays: colours and rectangles in Qt's types, the fonts that stand
// for the system fonts, text with a soft shadow, and a Gaussian blur of part
// of a picture. All of them work on the painter or picture they are given,
// so any number of threads may use them at once, each on its own picture;
// the only state kept is drawText's few last shadow layers, per thread.
//
// Fonts: DejaVu Sans stands for the proportional system font and DejaVu Sans
// Mono for the monospaced one. Sizes are given in pixels of the device the
// painter draws on (fractional sizes are kept).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <string_view>

#include "model/color.h"
#include "model/geometry.h"

namespace korvane::render {

// "#RRGGBB" or "#RRGGBBAA" as a colour; anything else is opaque black.
QColor colorFromHex(std::string_view hex);
QColor toQColor(const Color& color);
inline QRectF toQRectF(const RectD& r) {
  return {r.x, r.y, r.width, r.height};
}

// A grey level (0 black, 1 white) at an alpha.
QColor grey(double level, double alpha = 1.0);

// True for a size that text can be drawn at: finite and above 0.
bool isDrawableTextSize(double pixels);

// The proportional and the monospaced font at `pixels` pixels of `device`.
// The size must be drawable (see isDrawableTextSize).
QFont systemFont(double pixels, QFont::Weight weight, const QPaintDevice* device);
QFont monospacedFont(double pixels, QFont::Weight weight, const QPaintDevice* device);

// A soft shadow under text: an offset in pixels (y downwards), a blur radius
// and a colour.
struct TextShadow {
  QPointF offset;
  double blurRadius = 0.0;
  QColor color;
};

// `text` with a line break put into every word that is wider than `width`
// in `font`, so that word wrapping can keep it inside a box of that width:
// such a word is cut into pieces that fit (at least one character each),
// always between two grapheme clusters, so that no accent is parted from
// its letter and no emoji sequence is split. Words that fit, the spaces
// and the line breaks already there are left as they are; a width that is
// not above 0 changes nothing.
QString breakOverlongWords(const QString& text, const QFont& font, double width, const QPaintDevice* device);

// Draws `text` into `rect` with Qt text flags (alignment, wrapping), first
// its shadow when one is given: the same text drawn in the shadow's colour
// into a small layer, blurred, and laid down at the offset. The blurred
// layers of the last few texts drawn on the thread are kept and reused when
// the same text is drawn again the same way.
void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font,
              const QColor& color, const TextShadow* shadow = nullptr);

// Blurs the pixels of `target` (clipped to the picture) with a Gaussian of
// standard deviation `sigma` pixels, reading the picture around the target as
// far as the blur reaches and repeating its edge pixels beyond its border.
// Only the pixels inside `target` change. Works on 32-bit pictures (any of
// the ARGB32 formats); a sigma below 0.5 or not finite changes nothing.
void blurRegion(QImage& image, const QRect& target, double sigma);

// A rounded rectangle with its radius limited to half the shorter side and
// never below 0 (a NaN radius counts as 0).
QPainterPath roundedRectPath(const QRectF& rect, double radius);

}  // namespace korvane::render
