#include "render/wallpaper_presets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>

#include "render/paint_support.h"

namespace korvane::render {

namespace {

WallpaperPreset preset(const char* id, const char* name, std::initializer_list<const char*> hexes,
                       double angle) {
  WallpaperPreset p{id, name, {}, angle};
  for (const char* hex : hexes) p.colors.push_back(Color::fromHex(hex));
  return p;
}

}  // namespace

const std::vector<WallpaperPreset>& wallpaperPresets() {
  static const std::vector<WallpaperPreset> presets{
      preset("sequoia-light", "Sequoia Light", {"#F5A623", "#F76B1C", "#E74C3C"}, 135),
      preset("sequoia-dark", "Sequoia Dark", {"#1A1A2E", "#16213E", "#0F3460"}, 135),
      preset("ocean", "Ocean", {"#0077B6", "#023E8A", "#03045E"}, 180),
      preset("sunset", "Sunset", {"#FF6B6B", "#FFA07A", "#FFD700"}, 45),
      preset("aurora", "Aurora", {"#0B0B45", "#1B4332", "#40916C"}, 160),
      preset("lavender", "Lavender", {"#E6E6FA", "#D8BFD8", "#DDA0DD"}, 135),
      preset("midnight", "Midnight", {"#0D1117", "#161B22", "#21262D"}, 180),
      preset("rose", "Rose Gold", {"#B76E79", "#E8B4B8", "#F5D5D5"}, 135),
      preset("forest", "Forest", {"#1B4332", "#2D6A4F", "#52B788"}, 160),
      preset("neon", "Neon", {"#7B2FF7", "#FF2D95", "#FF6B6B"}, 45),
      preset("arctic", "Arctic", {"#E3F2FD", "#BBDEFB", "#90CAF9"}, 180),
      preset("ember", "Ember", {"#1A0000", "#4A0000", "#8B0000"}, 135),
  };
  return presets;
}

const WallpaperPreset* findWallpaperPreset(std::string_view id) {
  for (const WallpaperPreset& p : wallpaperPresets())
    if (p.id == id) return &p;
  return nullptr;
}

void paintWallpaper(QPainter& painter, const WallpaperPreset& preset, const QRectF& area) {
  if (preset.colors.size() < 2) {
    painter.fillRect(area, preset.colors.empty() ? QColor(Qt::black) : toQColor(preset.colors.front()));
    return;
  }
  // The axis in unit coordinates with y upwards, turned into the area's
  // pixels with y downwards.
  const double a = preset.angle * std::numbers::pi / 180.0;
  const double dx = 0.5 * std::cos(a);
  const double dy = 0.5 * std::sin(a);
  const QPointF start(area.left() + (0.5 - dx) * area.width(), area.top() + (0.5 + dy) * area.height());
  const QPointF end(area.left() + (0.5 + dx) * area.width(), area.top() + (0.5 - dy) * area.height());
  QLinearGradient gradient(start, end);
  gradient.setSpread(QGradient::PadSpread);
  const double last = static_cast<double>(preset.colors.size() - 1);
  for (std::size_t i = 0; i < preset.colors.size(); ++i)
    gradient.setColorAt(i / last, toQColor(preset.colors[i]));
  painter.fillRect(area, gradient);
}

QImage wallpaperThumbnail(const WallpaperPreset& preset, int width, int height) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (preset.colors.empty()) return image;
  QPainter painter(&image);
  paintWallpaper(painter, preset, QRectF(0, 0, image.width(), image.height()));
  return image;
}

}  // namespace korvane::render
