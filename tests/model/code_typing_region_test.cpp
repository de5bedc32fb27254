#include "model/code_typing_region.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(CodeTypingRegionTest, OpacityWithoutFades) {
  CodeTypingRegionModel region;
  region.startTime = 5;
  region.endTime = 15;
  EXPECT_EQ(region.opacity(4.999), 0.0);
  EXPECT_EQ(region.opacity(5), 1.0);
  EXPECT_EQ(region.opacity(14.999), 1.0);
  EXPECT_EQ(region.opacity(15), 0.0);
}

TEST(CodeTypingRegionTest, OpacityWithFades) {
  CodeTypingRegionModel region;
  region.startTime = 5;
  region.endTime = 15;
  region.fadeInDuration = 2;
  EXPECT_DOUBLE_EQ(region.opacity(5), 0.0);
  EXPECT_DOUBLE_EQ(region.opacity(5.5), 0.15625);  // s(0.25)
  EXPECT_DOUBLE_EQ(region.opacity(6), 0.5);
  EXPECT_DOUBLE_EQ(region.opacity(7), 1.0);
  EXPECT_DOUBLE_EQ(region.opacity(14), 1.0);

  region.fadeOutDuration = 2;
  EXPECT_DOUBLE_EQ(region.opacity(14), 0.5);
  EXPECT_DOUBLE_EQ(region.opacity(13), 1.0);
  EXPECT_DOUBLE_EQ(region.opacity(15), 0.0);

  // Fades longer than the span both apply: at the middle of a 3 s region with
  // 2 s fades, s(0.75)².
  region.endTime = 8;
  EXPECT_DOUBLE_EQ(region.opacity(6.5), 0.84375 * 0.84375);
}

TEST(CodeTypingRegionTest, NewRegionValues) {
  const CodeTypingRegionModel region;
  EXPECT_EQ(region.parent, LayerParent::video);
  EXPECT_EQ(region.sourceCode, "// Paste your code here\n");
  EXPECT_EQ(region.language, CodeLanguage::swift);
  EXPECT_EQ(region.theme, CodeEditorTheme::dark);
  EXPECT_EQ(region.titleText, "main.swift");
  EXPECT_NE(CodeTypingRegionModel().id, region.id);
}

TEST(CodeLanguageTest, RawValuesAndDisplayNames) {
  struct Row {
    const char* raw;
    const char* name;
  };
  const Row rows[] = {{"swift", "Swift"},
                      {"python", "Python"},
                      {"javascript", "JavaScript"},
                      {"typescript", "TypeScript"},
                      {"go", "Go"},
                      {"rust", "Rust"},
                      {"ruby", "Ruby"},
                      {"java", "Java"},
                      {"cpp", "C++"},
                      {"html", "HTML"},
                      {"css", "CSS"},
                      {"json", "JSON"},
                      {"shell", "Shell"},
                      {"plain", "Plain Text"}};
  ASSERT_EQ(std::size(rows), kAllCodeLanguages.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rawValue(kAllCodeLanguages[i]), rows[i].raw);
    EXPECT_EQ(displayName(kAllCodeLanguages[i]), rows[i].name);
    EXPECT_EQ(codeLanguageFromRawValue(rows[i].raw), kAllCodeLanguages[i]);
  }
  EXPECT_EQ(codeLanguageFromRawValue("c++"), std::nullopt);
  EXPECT_EQ(codeLanguageFromRawValue("Swift"), std::nullopt);
  EXPECT_EQ(codeLanguageFromRawValue(""), std::nullopt);
}

TEST(CodeEditorThemeTest, RawValues) {
  const char* raws[] = {"dark", "monokai", "githubDark", "dracula", "oneDark"};
  ASSERT_EQ(std::size(raws), kAllCodeEditorThemes.size());
  for (std::size_t i = 0; i < std::size(raws); ++i) {
    EXPECT_EQ(rawValue(kAllCodeEditorThemes[i]), raws[i]);
    EXPECT_EQ(codeEditorThemeFromRawValue(raws[i]), kAllCodeEditorThemes[i]);
  }
  EXPECT_EQ(codeEditorThemeFromRawValue("solarized"), std::nullopt);
  EXPECT_EQ(codeEditorThemeFromRawValue("githubdark"), std::nullopt);
}

}  // namespace
}  // namespace korvane
