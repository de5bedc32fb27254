#pragma once

#include <algorithm>
#include <cmath>

namespace korvane {

// Plain double-precision geometry shared by the model, the editor and the
// renderers. No coordinate convention is implied: each user says whether y
// grows upwards or downwards.

struct PointD {
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const PointD&, const PointD&) = default;
};

struct SizeD {
  double width = 0.0;
  double height = 0.0;

  friend bool operator==(const SizeD&, const SizeD&) = default;
};

// A rectangle given by an origin and a size. The size may be negative; the
// min/max accessors and standardized() read it as the area it covers.
struct RectD {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  static constexpr RectD fromOriginSize(PointD origin, SizeD size) {
    return {origin.x, origin.y, size.width, size.height};
  }

  constexpr PointD origin() const { return {x, y}; }
  constexpr SizeD size() const { return {width, height}; }

  constexpr double minX() const { return std::min(x, x + width); }
  constexpr double maxX() const { return std::max(x, x + width); }
  constexpr double minY() const { return std::min(y, y + height); }
  constexpr double maxY() const { return std::max(y, y + height); }
  constexpr double midX() const { return x + width / 2.0; }
  constexpr double midY() const { return y + height / 2.0; }

  // The same area with a non-negative width and height.
  constexpr RectD standardized() const { return {minX(), minY(), maxX() - minX(), maxY() - minY()}; }

  // True when the rectangle covers no area (a zero or NaN side).
  bool isEmpty() const { return !(std::fabs(width) > 0.0) || !(std::fabs(height) > 0.0); }

  // The common area of two rectangles, standardized; a rectangle of zero size
  // (isEmpty) when they do not overlap.
  constexpr RectD intersection(const RectD& other) const {
    const double left = std::max(minX(), other.minX());
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::max(minY(), other.minY());
    const double top = std::min(maxY(), other.maxY());
    if (!(right > left) || !(top > bottom)) return {};
    return {left, bottom, right - left, top - bottom};
  }

  constexpr bool contains(PointD p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }

  friend bool operator==(const RectD&, const RectD&) = default;
};

}  // namespace korvane
