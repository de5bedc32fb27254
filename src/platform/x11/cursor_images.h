#pragma once

// Cursor pictures: the standard cursors of the cursor theme, the cursors the X server shows
// (through XFixes), their identifiers in a recording, and their PNG form.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::x11 {

// A cursor picture as X gives it: 32-bit ARGB words with premultiplied colour, rows of
// `width` words; the hot spot in pixels from the top-left corner.
struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<std::uint32_t> argb;
};

// A cursor of the recording's standard set: its identifier in cursors.json and the names
// cursor themes give it, the usual one first.
struct StandardCursor {
  std::string_view id;
  std::vector<std::string_view> themeNames;
};

// The seventeen standard cursors, in the order cursors.json lists them ("arrow" first).
const std::vector<StandardCursor>& standardCursors();

// The identifier of a cursor shown by the X server: the standard identifier when its name
// is one of a standard cursor's theme names, else its name made safe as a file name, else
// (a cursor without a name) "cursor-" and a hash of its picture and hot spot, so that the
// same picture always gets the same identifier.
std::string cursorIdentifier(std::string_view xName, const CursorImage& image);

// The picture of `themeName` in the cursor theme ($XCURSOR_THEME, else "default") at the
// theme size ($XCURSOR_SIZE, else 24); none when the theme has no such cursor.
std::optional<CursorImage> loadThemeCursor(std::string_view themeName);

// A plain arrow, for machines without a cursor theme, so that "arrow" always exists.
CursorImage drawnArrow();

// The picture as PNG (8-bit RGBA, straight alpha); empty when it cannot be encoded.
std::vector<std::uint8_t> encodePng(const CursorImage& image);

}  // namespace korvane::x11
