#include "platform/x11/cursor_images.h"

#include <X11/Xcursor/Xcursor.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvane::x11 {

const std::vector<StandardCursor>& standardCursors() {
  static const std::vector<StandardCursor> table = {
      {"arrow", {"left_ptr", "default", "arrow", "top_left_arrow"}},
      {"iBeam", {"xterm", "text", "ibeam"}},
      {"pointingHand", {"hand2", "pointer", "hand1", "hand"}},
      {"crosshair", {"crosshair", "cross", "tcross"}},
      {"closedHand", {"grabbing", "closedhand", "fleur"}},
      {"openHand", {"grab", "openhand"}},
      {"resizeLeft", {"left_side", "w-resize"}},
      {"resizeRight", {"right_side", "e-resize"}},
      {"resizeLeftRight", {"sb_h_double_arrow", "ew-resize", "h_double_arrow", "col-resize"}},
      {"resizeUp", {"top_side", "n-resize"}},
      {"resizeDown", {"bottom_side", "s-resize"}},
      {"resizeUpDown", {"sb_v_double_arrow", "ns-resize", "v_double_arrow", "row-resize"}},
      {"operationNotAllowed", {"crossed_circle", "not-allowed", "no-drop", "circle"}},
      {"contextualMenu", {"context-menu"}},
      {"dragLink", {"dnd-link", "alias", "link"}},
      {"dragCopy", {"dnd-copy", "copy"}},
      {"disappearingItem", {"pirate", "X_cursor"}},
  };
  return table;
}

std::string cursorIdentifier(std::string_view xName, const CursorImage& image) {
  if (!xName.empty()) {
    for (const StandardCursor& cursor : standardCursors()) {
      if (std::find(cursor.themeNames.begin(), cursor.themeNames.end(), xName) != cursor.themeNames.end())
        return std::string(cursor.id);
    }
    std::string safe;
    for (const char ch : xName.substr(0, 64)) {
      const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                         ch == '-' || ch == '_' || ch == '.';
      safe += plain ? ch : '_';
    }
    if (safe.find_first_not_of('.') != std::string::npos) return safe;
  }
  // FNV-1a over the size, hot spot and pixels.
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      hash ^= (word >> (8 * i)) & 0xFF;
      hash *= 1099511628211ull;
    }
  };
  mix(static_cast<std::uint32_t>(image.width));
  mix(static_cast<std::uint32_t>(image.height));
  mix(static_cast<std::uint32_t>(image.hotX));
  mix(static_cast<std::uint32_t>(image.hotY));
  for (const std::uint32_t pixel : image.argb) mix(pixel);
  char text[32];
  std::snprintf(text, sizeof text, "cursor-%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::optional<CursorImage> loadThemeCursor(std::string_view themeName) {
  const char* theme = std::getenv("XCURSOR_THEME");
  int size = 24;
  if (const char* sizeText = std::getenv("XCURSOR_SIZE")) {
    const int wanted = std::atoi(sizeText);
    if (wanted > 0 && wanted <= 256) size = wanted;
  }
  const std::string name(themeName);
  XcursorImage* loaded = XcursorLibraryLoadImage(name.c_str(), theme && *theme ? theme : nullptr, size);
  if (!loaded) return std::nullopt;
  CursorImage image;
  image.width = static_cast<int>(loaded->width);
  image.height = static_cast<int>(loaded->height);
  image.hotX = static_cast<int>(loaded->xhot);
  image.hotY = static_cast<int>(loaded->yhot);
  image.argb.assign(loaded->pixels, loaded->pixels + static_cast<std::size_t>(image.width) * image.height);
  XcursorImageDestroy(loaded);
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  return image;
}

CursorImage drawnArrow() {
  // X: outline, o: fill, space: clear.
  static constexpr const char* kRows[] = {
      "X           ", "XX          ", "XoX         ", "XooX        ", "XoooX       ",
      "XooooX      ", "XoooooX     ", "XooooooX    ", "XoooooooX   ", "XooooooooX  ",
      "XoooooooooX ", "XooooooXXXXX", "XoooXooX    ", "XooXXooX    ", "XoX  XooX   ",
      "XX   XooX   ", "X     XooX  ", "      XooX  ", "       XX   ",
  };
  CursorImage image;
  image.width = 12;
  image.height = static_cast<int>(std::size(kRows));
  image.argb.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const char ch = kRows[y][x];
      image.argb[static_cast<std::size_t>(y) * image.width + x] = ch == 'X'   ? 0xFF000000u
                                                                  : ch == 'o' ? 0xFFFFFFFFu
                                                                              : 0x00000000u;
    }
  }
  return image;
}

std::vector<std::uint8_t> encodePng(const CursorImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.argb.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return {};
  // Premultiplied ARGB words to straight RGBA bytes.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * image.height; ++i) {
    const std::uint32_t pixel = image.argb[i];
    const unsigned alpha = pixel >> 24;
    const unsigned channel[3] = {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
    for (int k = 0; k < 3; ++k)
      rgba[i * 4 + k] =
          alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (channel[k] * 255 + alpha / 2) / alpha));
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace korvane::x11
