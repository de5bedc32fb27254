#include "model/color.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct HexCase {
  const char* text;
  int red, green, blue, alpha;  // bytes
  const char* written;
};

void PrintTo(const HexCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class HexColorTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexColorTest, ReadsAndWritesBack) {
  const HexCase& c = GetParam();
  Color color = Color::fromHex(c.text);
  EXPECT_DOUBLE_EQ(color.red, c.red / 255.0);
  EXPECT_DOUBLE_EQ(color.green, c.green / 255.0);
  EXPECT_DOUBLE_EQ(color.blue, c.blue / 255.0);
  EXPECT_DOUBLE_EQ(color.alpha, c.alpha / 255.0);
  EXPECT_EQ(color.hexString(), c.written);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexColorTest,
                         testing::Values(HexCase{"#6366F1", 0x63, 0x66, 0xF1, 255, "#6366F1"},
                                         HexCase{"#FFCC0066", 0xFF, 0xCC, 0x00, 0x66, "#FFCC0066"},
                                         HexCase{"6366f1", 0x63, 0x66, 0xF1, 255, "#6366F1"},
                                         HexCase{"  #3B82F6\n", 0x3B, 0x82, 0xF6, 255, "#3B82F6"},
                                         HexCase{"\t#3b82f6 ", 0x3B, 0x82, 0xF6, 255, "#3B82F6"},
                                         HexCase{"#6366F1FF", 0x63, 0x66, 0xF1, 255, "#6366F1"},
                                         HexCase{"#FFF", 0, 0, 0, 255, "#000000"},
                                         HexCase{"", 0, 0, 0, 255, "#000000"},
                                         HexCase{"#12345", 0, 0, 0, 255, "#000000"},
                                         HexCase{"#123456789", 0, 0, 0, 255, "#000000"},
                                         HexCase{"#12G456", 0, 0, 0x12, 255, "#000012"},
                                         HexCase{"##6366F1", 0x63, 0x66, 0xF1, 255, "#6366F1"},
                                         HexCase{"63#66F1", 0x63, 0x66, 0xF1, 255, "#6366F1"},
                                         HexCase{"0x6366", 0x00, 0x63, 0x66, 255, "#006366"},
                                         HexCase{"zzzzzz", 0, 0, 0, 255, "#000000"}),
                         [](const testing::TestParamInfo<HexCase>& info) {
                           return std::to_string(info.index);
                         });

TEST(HexColorWriting, RoundsHalvesAwayFromZeroAndDropsOpaqueAlpha) {
  EXPECT_EQ((Color{1, 1, 1, 0.998}).hexString(), "#FFFFFFFE");  // 254.49 → 254
  EXPECT_EQ((Color{1, 1, 1, 0.999}).hexString(), "#FFFFFF");    // 254.745 → 255
  EXPECT_EQ((Color{0.5, 0.5, 0.5, 1}).hexString(), "#808080");  // 127.5 → 128
  EXPECT_EQ((Color{0, 0, 0, 0}).hexString(), "#00000000");
  EXPECT_EQ((Color{-0.2, 1.7, 0, 2}).hexString(), "#00FF00");  // out of range clamps
}

}  // namespace
}  // namespace korvane
