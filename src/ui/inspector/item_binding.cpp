#include "ui/inspector/item_binding.h"

#include <algorithm>

namespace korvane::ui::inspector {

LayerFrame reexpressFrame(const LayerFrame& f, LayerParent from, LayerParent to, const RectD& canvasRect,
                          const RectD& videoRect) {
  if (from == to || canvasRect.isEmpty() || videoRect.isEmpty()) return f;
  const RectD& s = from == LayerParent::canvas ? canvasRect : videoRect;
  const RectD& t = to == LayerParent::canvas ? canvasRect : videoRect;
  const double tw = std::max(t.width, 0.0001);
  const double th = std::max(t.height, 0.0001);
  const double px = s.minX() + s.width * f.x;
  const double py = s.minY() + s.height * f.y;
  LayerFrame out;
  out.x = (px - t.minX()) / tw;
  out.y = (py - t.minY()) / th;
  out.width = f.width * s.width / tw;
  out.height = f.height * s.height / th;
  out.endX = f.endX * s.width / tw;
  out.endY = f.endY * s.height / th;
  return out;
}

}  // namespace korvane::ui::inspector
