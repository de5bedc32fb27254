#include "render/paint_support.h"

#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvane::render {

QColor toQColor(const Color& color) {
  return QColor::fromRgbF(static_cast<float>(std::clamp(color.red, 0.0, 1.0)),
                          static_cast<float>(std::clamp(color.green, 0.0, 1.0)),
                          static_cast<float>(std::clamp(color.blue, 0.0, 1.0)),
                          static_cast<float>(std::clamp(color.alpha, 0.0, 1.0)));
}

QColor colorFromHex(std::string_view hex) {
  return toQColor(Color::fromHex(hex));
}

QColor grey(double level, double alpha) {
  return toQColor(Color{level, level, level, alpha});
}

bool isDrawableTextSize(double pixels) {
  return std::isfinite(pixels) && pixels > 0.0;
}

namespace {

QFont fontOf(const QString& family, QFont::StyleHint hint, double pixels, QFont::Weight weight,
             const QPaintDevice* device) {
  QFont font(family);
  font.setStyleHint(hint, QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setWeight(weight);
  // Point sizes keep fractions where pixel sizes do not; the device says how
  // many pixels a point is.
  const int dpi = device != nullptr && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72;
  font.setPointSizeF(pixels * 72.0 / dpi);
  return font;
}

}  // namespace

QFont systemFont(double pixels, QFont::Weight weight, const QPaintDevice* device) {
  return fontOf(QStringLiteral("DejaVu Sans"), QFont::SansSerif, pixels, weight, device);
}

QFont monospacedFont(double pixels, QFont::Weight weight, const QPaintDevice* device) {
  return fontOf(QStringLiteral("DejaVu Sans Mono"), QFont::Monospace, pixels, weight, device);
}

void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font,
              const QColor& color, const TextShadow* shadow) {
  if (text.isEmpty() || rect.isEmpty()) return;
  if (shadow != nullptr && shadow->color.alpha() > 0) {
    const double reach = std::ceil(std::max(0.0, shadow->blurRadius) * 1.5) + 2.0;
    const QRectF layerRect = rect.adjusted(-reach, -reach, reach, reach);
    // The layer has one pixel per unit of the painter's user space; the
    // overlays draw it untransformed.
    QImage layer(static_cast<int>(std::ceil(layerRect.width())),
                 static_cast<int>(std::ceil(layerRect.height())), QImage::Format_ARGB32_Premultiplied);
    if (!layer.isNull()) {
      layer.setDotsPerMeterX(painter.device()->logicalDpiX() * 10000 / 254);
      layer.setDotsPerMeterY(painter.device()->logicalDpiY() * 10000 / 254);
      layer.fill(Qt::transparent);
      {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        lp.setFont(font);
        lp.setPen(shadow->color);
        lp.drawText(rect.translated(-layerRect.topLeft()), flags, text);
      }
      // Core Graphics' shadow blur is a radius; a Gaussian of half of it matches.
      blurRegion(layer, layer.rect(), shadow->blurRadius / 2.0);
      painter.drawImage(layerRect.topLeft() + shadow->offset, layer);
    }
  }
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(rect, flags, text);
  painter.restore();
}

namespace {

// Radii of three box blurs that together approximate a Gaussian.
std::array<int, 3> boxRadii(double sigma) {
  constexpr int passes = 3;
  const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m =
      std::round((12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
                 (-4.0 * lower - 4.0));
  std::array<int, 3> radii{};
  for (int i = 0; i < passes; ++i) radii[static_cast<std::size_t>(i)] = ((i < m ? lower : upper) - 1) / 2;
  return radii;
}

// One box blur along a line of `count` pixels, `step` pixels apart, with the
// end pixels repeated beyond the ends.
void boxLine(const std::uint8_t* in, std::uint8_t* out, int count, std::ptrdiff_t step, int radius) {
  if (radius <= 0) {
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < 4; ++c) out[i * step + c] = in[i * step + c];
    return;
  }
  const int width = 2 * radius + 1;
  std::array<std::int32_t, 4> sum{};
  auto at = [&](int i) { return in + static_cast<std::ptrdiff_t>(std::clamp(i, 0, count - 1)) * step; };
  for (int i = -radius; i <= radius; ++i)
    for (int c = 0; c < 4; ++c) sum[static_cast<std::size_t>(c)] += at(i)[c];
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 4; ++c)
      out[i * step + c] = static_cast<std::uint8_t>((sum[static_cast<std::size_t>(c)] + width / 2) / width);
    const std::uint8_t* leaving = at(i - radius);
    const std::uint8_t* entering = at(i + radius + 1);
    for (int c = 0; c < 4; ++c) sum[static_cast<std::size_t>(c)] += entering[c] - leaving[c];
  }
}

}  // namespace

void blurRegion(QImage& image, const QRect& target, double sigma) {
  if (!std::isfinite(sigma) || sigma < 0.5 || image.isNull() || image.depth() != 32) return;
  const QRect wanted = target.intersected(image.rect());
  if (wanted.isEmpty()) return;
  const int reach = static_cast<int>(std::ceil(3.0 * sigma)) + 1;
  const QRect area = wanted.adjusted(-reach, -reach, reach, reach).intersected(image.rect());
  const int w = area.width();
  const int h = area.height();
  std::vector<std::uint8_t> a(static_cast<std::size_t>(w) * h * 4);
  std::vector<std::uint8_t> b(a.size());
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row =
        image.constScanLine(area.top() + y) + static_cast<std::ptrdiff_t>(area.left()) * 4;
    std::copy(row, row + static_cast<std::ptrdiff_t>(w) * 4,
              a.data() + static_cast<std::ptrdiff_t>(y) * w * 4);
  }
  for (int radius : boxRadii(sigma)) {
    for (int y = 0; y < h; ++y) {
      const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y) * w * 4;
      boxLine(a.data() + offset, b.data() + offset, w, 4, radius);
    }
    for (int x = 0; x < w; ++x) {
      const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(x) * 4;
      boxLine(b.data() + offset, a.data() + offset, h, static_cast<std::ptrdiff_t>(w) * 4, radius);
    }
  }
  for (int y = wanted.top(); y <= wanted.bottom(); ++y) {
    std::uint8_t* row = image.scanLine(y);
    const std::uint8_t* from =
        a.data() + (static_cast<std::ptrdiff_t>(y - area.top()) * w + (wanted.left() - area.left())) * 4;
    std::copy(from, from + static_cast<std::ptrdiff_t>(wanted.width()) * 4,
              row + static_cast<std::ptrdiff_t>(wanted.left()) * 4);
  }
}

QPainterPath roundedRectPath(const QRectF& rect, double radius) {
  QPainterPath path;
  const QRectF r = rect.normalized();
  double limit = std::min(r.width(), r.height()) / 2.0;
  double clamped = std::isnan(radius) ? 0.0 : std::clamp(radius, 0.0, std::max(0.0, limit));
  if (clamped > 0.0)
    path.addRoundedRect(r, clamped, clamped);
  else
    path.addRect(r);
  return path;
}

}  // namespace korvane::render
