#include "render/paint_support.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "render/blur.h"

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

QString breakOverlongWords(const QString& text, const QFont& font, double width, const QPaintDevice* device) {
  if (text.isEmpty() || !(width > 0.0) || !std::isfinite(width)) return text;
  const QFontMetricsF metrics(font, device);
  QString out;
  out.reserve(text.size() + 8);
  // Between two places where a line may break: a word with the spaces or
  // the line break after it.
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype start = 0;
  while (start < text.size()) {
    breaks.setPosition(start);
    qsizetype end = breaks.toNextBoundary();
    if (end <= start) end = text.size();
    qsizetype wordEnd = end;
    while (wordEnd > start && text.at(wordEnd - 1).isSpace()) --wordEnd;
    const QString word = text.mid(start, wordEnd - start);
    if (word.isEmpty() || metrics.horizontalAdvance(word) <= width) {
      out += QStringView(text).mid(start, end - start);
      start = end;
      continue;
    }
    // Too wide: as many whole grapheme clusters on each line as fit.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype lineStart = 0;
    qsizetype fitted = 0;  // the end of the clusters that fit on the line so far
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
      if (fitted > lineStart && metrics.horizontalAdvance(word.mid(lineStart, next - lineStart)) > width) {
        out += QStringView(word).mid(lineStart, fitted - lineStart);
        out += QLatin1Char('\n');
        lineStart = fitted;
      }
      fitted = next;
    }
    out += QStringView(word).mid(lineStart);
    out += QStringView(text).mid(wordEnd, end - wordEnd);
    start = end;
  }
  return out;
}

namespace {

// What a text shadow's blurred layer depends on: the text laid out in the
// layer, its look and the blur.
struct ShadowLayerKey {
  QString text;
  QFont font;
  int flags = 0;
  QRectF textRect;  // where the text lies in the layer
  QSize size;
  int dpiX = 0;
  int dpiY = 0;
  QRgb color = 0;
  double blurRadius = 0.0;

  bool operator==(const ShadowLayerKey& other) const {
    return flags == other.flags && textRect == other.textRect && size == other.size && dpiX == other.dpiX &&
           dpiY == other.dpiY && color == other.color && blurRadius == other.blurRadius &&
           text == other.text && font == other.font;
  }
};

// The shadow layers drawn last on this thread: the same text is usually
// drawn again in the next frame, and blurring its layer is most of its cost.
class ShadowLayerCache {
 public:
  const QImage* find(const ShadowLayerKey& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == key) {
        std::rotate(entries_.begin(), it, it + 1);  // most recent first
        return &entries_.front().second;
      }
    return nullptr;
  }

  const QImage& keep(ShadowLayerKey key, QImage layer) {
    bytes_ += static_cast<std::size_t>(layer.sizeInBytes());
    entries_.emplace(entries_.begin(), std::move(key), std::move(layer));
    while (entries_.size() > 1 && (entries_.size() > kEntries || bytes_ > kBytes)) {
      bytes_ -= static_cast<std::size_t>(entries_.back().second.sizeInBytes());
      entries_.pop_back();
    }
    return entries_.front().second;
  }

 private:
  static constexpr std::size_t kEntries = 8;
  static constexpr std::size_t kBytes = 16u << 20;
  std::vector<std::pair<ShadowLayerKey, QImage>> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace

void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font,
              const QColor& color, const TextShadow* shadow) {
  if (text.isEmpty() || rect.isEmpty()) return;
  if (shadow != nullptr && shadow->color.alpha() > 0) {
    const double reach = std::ceil(std::max(0.0, shadow->blurRadius) * 1.5) + 2.0;
    const QRectF layerRect = rect.adjusted(-reach, -reach, reach, reach);
    const QSize size(static_cast<int>(std::ceil(layerRect.width())),
                     static_cast<int>(std::ceil(layerRect.height())));
    const QPaintDevice* device = painter.device();
    ShadowLayerKey key{text,
                       font,
                       flags,
                       rect.translated(-layerRect.topLeft()),
                       size,
                       device->logicalDpiX(),
                       device->logicalDpiY(),
                       shadow->color.rgba(),
                       shadow->blurRadius};
    thread_local ShadowLayerCache cache;
    const QImage* layer = cache.find(key);
    if (layer == nullptr) {
      // The layer has one pixel per unit of the painter's user space; the
      // overlays draw it untransformed.
      QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
      if (!drawn.isNull()) {
        drawn.setDotsPerMeterX(key.dpiX * 10000 / 254);
        drawn.setDotsPerMeterY(key.dpiY * 10000 / 254);
        drawn.fill(Qt::transparent);
        {
          QPainter lp(&drawn);
          lp.setRenderHint(QPainter::TextAntialiasing);
          lp.setFont(font);
          lp.setPen(shadow->color);
          lp.drawText(key.textRect, flags, text);
        }
        // Core Graphics' shadow blur is a radius; a Gaussian of half of it matches.
        blurRegion(drawn, drawn.rect(), shadow->blurRadius / 2.0);
        layer = &cache.keep(std::move(key), std::move(drawn));
      }
    }
    if (layer != nullptr) painter.drawImage(layerRect.topLeft() + shadow->offset, *layer);
  }
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(rect, flags, text);
  painter.restore();
}

namespace {

// The mean of a box of `width` pixels from their sum, rounded to the
// nearest level (halves up), as a multiplication by a reciprocal and a
// shift: with m = ceil(2^k / width) and e = m · width − 2^k (below width),
// the quotient is exact for every sum n of such a box (n < 256 · width)
// when n · e < 2^k. Narrow boxes (width ≤ 181) take k = 23 in 32 bits,
// wider ones k = 32 in 64 bits (width < 4096); wider still divide. Widths
// are odd and at least 3 (a radius of at least 1).
class NarrowBoxMean {
 public:
  static constexpr int kMaxWidth = 181;

  explicit NarrowBoxMean(int width)
      : half_(static_cast<std::uint32_t>(width / 2)),
        inverse_(static_cast<std::uint32_t>(((1u << 23) + width - 1) / width)) {}

  std::uint8_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint8_t>(((sum + half_) * inverse_) >> 23);
  }

 private:
  std::uint32_t half_;
  std::uint32_t inverse_;
};

class BoxMean {
 public:
  static constexpr int kMaxWidth = 4095;

  explicit BoxMean(int width)
      : half_(static_cast<std::uint32_t>(width / 2)),
        inverse_(static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + width - 1) / width)) {}

  std::uint8_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(sum + half_) * inverse_) >> 32);
  }

 private:
  std::uint32_t half_;
  std::uint32_t inverse_;
};

class BoxDivision {
 public:
  explicit BoxDivision(int width) : width_(static_cast<std::uint32_t>(width)) {}
  std::uint8_t operator()(std::uint32_t sum) const {
    return static_cast<std::uint8_t>((sum + width_ / 2) / width_);
  }

 private:
  std::uint32_t width_;
};

// One box pass of radius `r` along each of the `h` rows of `w` BGRA pixels
// in `in` (rows packed), into `out`, with the end pixels repeated beyond
// the ends. The row becomes running totals first; every mean is then the
// difference of two totals, a loop without a carried dependency.
template <class Mean>
void boxBlurRows(const std::uint8_t* in, std::uint8_t* out, int w, int h, int r,
                 std::vector<std::uint32_t>& totals) {
  const Mean mean(2 * r + 1);
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  totals.resize(static_cast<std::size_t>(w + 2 * r + 1) * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = in + rowBytes * y;
    std::uint8_t* result = out + rowBytes * y;
    std::uint32_t* t = totals.data();
    std::uint32_t acc[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) *t++ = 0;
    for (int i = 0; i < r; ++i)
      for (int c = 0; c < 4; ++c) *t++ = acc[c] += row[c];
    for (std::size_t k = 0; k < rowBytes; k += 4)
      for (int c = 0; c < 4; ++c) *t++ = acc[c] += row[k + c];
    const std::uint8_t* last = row + rowBytes - 4;
    for (int i = 0; i < r; ++i)
      for (int c = 0; c < 4; ++c) *t++ = acc[c] += last[c];
    const std::uint32_t* lower = totals.data();
    const std::uint32_t* upper = totals.data() + static_cast<std::size_t>(2 * r + 1) * 4;
    for (std::size_t k = 0; k < rowBytes; ++k) result[k] = mean(upper[k] - lower[k]);
  }
}

// The same pass down the columns, all columns of a row at once.
template <class Mean>
void boxBlurColumns(const std::uint8_t* in, std::uint8_t* out, int w, int h, int r,
                    std::vector<std::uint32_t>& sums) {
  const Mean mean(2 * r + 1);
  const std::size_t n = static_cast<std::size_t>(w) * 4;
  const auto row = [&](int y) { return in + n * static_cast<std::size_t>(std::clamp(y, 0, h - 1)); };
  sums.assign(n, 0);
  std::uint32_t* sum = sums.data();
  for (int k = -r; k <= r; ++k) {
    const std::uint8_t* from = row(k);
    for (std::size_t i = 0; i < n; ++i) sum[i] += from[i];
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* result = out + n * static_cast<std::size_t>(y);
    const std::uint8_t* entering = row(y + r + 1);
    const std::uint8_t* leaving = row(y - r);
    for (std::size_t i = 0; i < n; ++i) {
      result[i] = mean(sum[i]);
      sum[i] += static_cast<std::uint32_t>(entering[i]) - leaving[i];
    }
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
  // Scratch memory kept per thread: blurring allocates only when an area
  // grows.
  thread_local std::vector<std::uint8_t> a;
  thread_local std::vector<std::uint8_t> b;
  thread_local std::vector<std::uint32_t> sums;
  a.resize(static_cast<std::size_t>(w) * h * 4);
  b.resize(a.size());
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row =
        image.constScanLine(area.top() + y) + static_cast<std::ptrdiff_t>(area.left()) * 4;
    std::copy(row, row + static_cast<std::ptrdiff_t>(w) * 4,
              a.data() + static_cast<std::ptrdiff_t>(y) * w * 4);
  }
  for (int radius : boxRadii(sigma)) {
    if (radius <= 0) continue;
    if (2 * radius + 1 <= NarrowBoxMean::kMaxWidth) {
      boxBlurRows<NarrowBoxMean>(a.data(), b.data(), w, h, radius, sums);
      boxBlurColumns<NarrowBoxMean>(b.data(), a.data(), w, h, radius, sums);
    } else if (2 * radius + 1 <= BoxMean::kMaxWidth) {
      boxBlurRows<BoxMean>(a.data(), b.data(), w, h, radius, sums);
      boxBlurColumns<BoxMean>(b.data(), a.data(), w, h, radius, sums);
    } else {
      boxBlurRows<BoxDivision>(a.data(), b.data(), w, h, radius, sums);
      boxBlurColumns<BoxDivision>(b.data(), a.data(), w, h, radius, sums);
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
