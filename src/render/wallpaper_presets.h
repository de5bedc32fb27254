#pragma once

// The built-in gradient wallpapers behind a recording, shared by the frame
// composer (preview and export alike), the inspector's list and the saved
// background favourites.

#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QRectF>

#include "model/color.h"

class QPainter;

namespace korvane::render {

struct WallpaperPreset {
  std::string id;  // stored in the project as the wallpaper's key
  std::string name;
  std::vector<Color> colors;  // gradient stops, first to last, evenly spaced
  // Direction in degrees, counter-clockwise from the x axis with y upwards:
  // 0° runs left to right, 90° bottom to top.
  double angle = 0.0;
};

// The twelve presets, in the order the inspector lists them.
const std::vector<WallpaperPreset>& wallpaperPresets();
// The first preset with the id, or null.
const WallpaperPreset* findWallpaperPreset(std::string_view id);

// Fills `area` with the preset: no colour black, one colour flat, else all
// colours evenly spread along the angle's axis through the area's centre
// (stretched with the area), the ends padded.
void paintWallpaper(QPainter& painter, const WallpaperPreset& preset, const QRectF& area);
// A swatch of the preset, `width` × `height` pixels; transparent without
// colours.
QImage wallpaperThumbnail(const WallpaperPreset& preset, int width, int height);

}  // namespace korvane::render
