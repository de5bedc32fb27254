#pragma once

// The window of a code-typing region at one moment: a rounded editor window
// with an optional title bar, optional line numbers, the code typed so far in
// the colours of its theme, a typo while one shows, and a blinking block
// cursor. The preview and the export draw with it.

#include <QColor>
#include <QImage>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codetyping/code_typing_types.h"
#include "model/code_typing_region.h"
#include "model/geometry.h"

namespace korvane::render {

// The colours of a theme.
struct CodeThemeColors {
  QColor background;
  QColor titleBar;
  QColor text;
  QColor lineNumber;
  QColor cursor;
};

class CodeTypingRenderer {
 public:
  CodeTypingRenderer() = delete;

  static CodeThemeColors themeColors(CodeEditorTheme theme);
  static QColor tokenColor(SyntaxTokenType type, CodeEditorTheme theme);
  // The title bar's dots, left to right: red, yellow, green.
  static QColor dotColor(int index);

  // Whether the cursor shows at a timeline time: during the first half of
  // every 1.06 s.
  static bool cursorVisible(double time);

  // The window of `region` at timeline time `time` as a picture of exactly
  // the size given, truncated to whole pixels (ARGB32, premultiplied;
  // transparent outside the rounded corners). Every length is the region's
  // value for a 1080-pixel-high picture, scaled by height / 1080. The text is
  // `displayCode` when given, else the region's source code; `schedule` says
  // how much of it is typed `time − startTime` seconds into the region.
  // Nothing when a side is below one pixel or not finite, when the font size
  // is 0, negative or not finite (there would be no line height), or when the
  // picture cannot be made.
  static std::optional<QImage> render(const CodeTypingRegionModel& region, double time, SizeD outputSize,
                                      const std::vector<TypingEvent>& schedule,
                                      const std::vector<SyntaxToken>& tokens, const std::string* displayCode);
};

// Rendered windows kept between frames: a region's window changes only when
// another character is typed, the cursor blinks, or the region or its size
// changes, so most frames reuse the last picture. Safe to use from several
// threads at once; it keeps the last few pictures of each region.
class CodeTypingImageCache {
 public:
  explicit CodeTypingImageCache(std::size_t capacity = 32);
  ~CodeTypingImageCache();
  CodeTypingImageCache(const CodeTypingImageCache&) = delete;
  CodeTypingImageCache& operator=(const CodeTypingImageCache&) = delete;

  // The same picture CodeTypingRenderer::render gives, from the cache when an
  // equal one was drawn before.
  std::optional<QImage> render(const CodeTypingRegionModel& region, double time, SizeD outputSize,
                               const std::vector<TypingEvent>& schedule,
                               const std::vector<SyntaxToken>& tokens, const std::string* displayCode);

  // How many pictures were drawn rather than found.
  std::size_t renderCount() const;

 private:
  struct Entry;
  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::vector<std::shared_ptr<const Entry>> entries_;  // most recent last
  std::size_t renderCount_ = 0;
};

}  // namespace korvane::render
