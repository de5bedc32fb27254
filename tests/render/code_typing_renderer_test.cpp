// The code-typing window: its parts at the scale of the picture's height,
// the typed text in the theme's colours, the cursor's blink and the cache.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>

#include "pixel_support.h"
#include "render/code_typing_renderer.h"

namespace korvane::render {
namespace {

using test::at;
using test::rgb;

CodeTypingRegionModel window(CodeEditorTheme theme = CodeEditorTheme::monokai) {
  CodeTypingRegionModel r;
  r.startTime = 10;
  r.endTime = 20;
  r.theme = theme;
  r.fontSize = 28;
  r.cornerRadius = 12;
  r.titleText = "";
  return r;
}

// Every character typed by 1 s into the region.
std::vector<TypingEvent> typedAtOnce(int characters) {
  return {{0.0, 0, std::nullopt}, {1.0, characters, std::nullopt}};
}

TEST(CodeTypingRenderer, WindowPartsScaleWithTheHeight) {
  const CodeTypingRegionModel r = window();
  // Half of 1080: the font is 14 pixels, the title bar 35, the padding 11.2.
  const auto image = CodeTypingRenderer::render(r, 10.0, {960.7, 540.9}, {}, {}, nullptr);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), QSize(960, 540));
  const CodeThemeColors colors = CodeTypingRenderer::themeColors(r.theme);
  EXPECT_EQ(at(*image, 480, 20), rgb(colors.titleBar));
  EXPECT_EQ(at(*image, 480, 300), rgb(colors.background));
  const double f = 28 * 540.9 / 1080, r0 = 0.35 * f, p = 0.8 * f, t = 2.5 * f;
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(at(*image, static_cast<int>(p + r0 + k * 2.8 * r0), static_cast<int>(t / 2)),
              rgb(CodeTypingRenderer::dotColor(k)));
  EXPECT_EQ(qAlpha(image->pixel(0, 0)), 0);  // outside the rounded corner
  // Nothing typed yet: the cursor shows at the text origin, X = 3f + 0.4f.
  EXPECT_EQ(at(*image, static_cast<int>(3.4 * f + 1), static_cast<int>(p + t + 0.6 * f)), rgb(colors.cursor));
  // Half a blink period later it is gone.
  const auto hidden = CodeTypingRenderer::render(r, 10.53, {960.7, 540.9}, {}, {}, nullptr);
  EXPECT_EQ(at(*hidden, static_cast<int>(3.4 * f + 1), static_cast<int>(p + t + 0.6 * f)),
            rgb(colors.background));
}

TEST(CodeTypingRenderer, TypedTextTakesItsTokensThemeColours) {
  CodeTypingRegionModel r = window(CodeEditorTheme::dracula);
  r.showTitleBar = false;
  r.showLineNumbers = false;
  const std::string code = "func   x1";
  const std::vector<SyntaxToken> tokens = {{0, 4, SyntaxTokenType::keyword}};
  const auto image = CodeTypingRenderer::render(r, 12.0, {1920, 1080}, typedAtOnce(9), tokens, &code);
  ASSERT_TRUE(image.has_value());
  // f = 28; text from x = 22.4, line 0 from y = 22.4 with its 42-pixel line.
  const int charWidth = 17;  // DejaVu Sans Mono's advance at 28 pixels
  const QRect keyword(23, 22, 4 * charWidth - 2, 40);
  const QRect plain(23 + 7 * charWidth, 22, 2 * charWidth - 2, 40);
  const test::Rgb keywordColour = rgb(CodeTypingRenderer::tokenColor(SyntaxTokenType::keyword, r.theme));
  const test::Rgb textColour = rgb(CodeTypingRenderer::themeColors(r.theme).text);
  EXPECT_TRUE(test::anyNear(*image, keyword, keywordColour, 6));
  EXPECT_FALSE(test::anyNear(*image, keyword, textColour, 6));
  EXPECT_TRUE(test::anyNear(*image, plain, textColour, 6));
  EXPECT_FALSE(test::anyNear(*image, plain, keywordColour, 6));

  // A token running past the text's end is cut there; one starting beyond it is ignored.
  const std::vector<SyntaxToken> ragged = {{7, SIZE_MAX, SyntaxTokenType::number},
                                           {500, 3, SyntaxTokenType::string}};
  const auto cut = CodeTypingRenderer::render(r, 12.0, {1920, 1080}, typedAtOnce(9), ragged, &code);
  EXPECT_TRUE(
      test::anyNear(*cut, plain, rgb(CodeTypingRenderer::tokenColor(SyntaxTokenType::number, r.theme)), 6));

  // Before anything is typed the line is empty.
  const auto empty = CodeTypingRenderer::render(r, 10.6, {1920, 1080}, typedAtOnce(9), tokens, &code);
  EXPECT_FALSE(test::anyNear(*empty, keyword, keywordColour, 6));
}

TEST(CodeTypingRenderer, NoImageForSizesOrFontSizesThatCannotBeDrawn) {
  CodeTypingRegionModel r = window();
  EXPECT_FALSE(CodeTypingRenderer::render(r, 10, {0.9, 100}, {}, {}, nullptr).has_value());
  EXPECT_FALSE(CodeTypingRenderer::render(r, 10, {100, qQNaN()}, {}, {}, nullptr).has_value());
  for (double size : {0.0, -3.0, qQNaN(), qInf()}) {
    r.fontSize = size;
    EXPECT_FALSE(CodeTypingRenderer::render(r, 10, {400, 300}, {}, {}, nullptr).has_value()) << size;
  }
}

TEST(CodeTypingRenderer, CacheRedrawsOnlyWhenTheVisibleStateChanges) {
  CodeTypingImageCache cache;
  const CodeTypingRegionModel r = window();
  const std::string code = "abc";
  const std::vector<TypingEvent> schedule = {
      {0.0, 1, std::nullopt}, {0.72, 2, std::nullopt}, {0.8, 3, std::nullopt}};
  // 10.70 and 10.71 show the same text and cursor; 10.73 types another character.
  const auto first = cache.render(r, 10.70, {320, 180}, schedule, {}, &code);
  const auto same = cache.render(r, 10.71, {320, 180}, schedule, {}, &code);
  EXPECT_EQ(cache.renderCount(), 1u);
  ASSERT_TRUE(first && same);
  EXPECT_TRUE(*first == *same);
  const auto next = cache.render(r, 10.73, {320, 180}, schedule, {}, &code);
  EXPECT_EQ(cache.renderCount(), 2u);
  EXPECT_TRUE(*next == *CodeTypingRenderer::render(r, 10.73, {320, 180}, schedule, {}, &code));
  CodeTypingRegionModel recoloured = r;
  recoloured.theme = CodeEditorTheme::oneDark;
  (void)cache.render(recoloured, 10.73, {320, 180}, schedule, {}, &code);
  EXPECT_EQ(cache.renderCount(), 3u);
}

}  // namespace
}  // namespace korvane::render
