#include "model/enum_names.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Declared in an order other than the table's, with a gap, so that the lookups
// cannot lean on the table being indexed by the enumeration.
enum class Fruit { pear = 2, apple = 0, fig = 7 };

constexpr auto kFruitNames = enumNames<Fruit>({
    {Fruit::apple, "apple"},
    {Fruit::pear, "Pear Tree"},
    {Fruit::fig, "fig"},
});

struct FruitText {
  Fruit value;
  std::string_view raw;
  int seeds;
};

constexpr auto kFruitTexts = enumTable<FruitText>({
    {Fruit::fig, "fig", 300},
    {Fruit::apple, "apple", 8},
});

// Everything is usable in constant expressions.
static_assert(kFruitNames.rawValue(Fruit::pear) == "Pear Tree");
static_assert(kFruitNames.fromRawValue("fig") == Fruit::fig);
static_assert(kFruitNames.values() == std::array{Fruit::apple, Fruit::pear, Fruit::fig});
static_assert(kFruitTexts.size() == 2);

TEST(EnumNamesTest, RawTextsAndExactReverseLookup) {
  for (Fruit fruit : kFruitNames.values()) {
    EXPECT_EQ(kFruitNames.fromRawValue(kFruitNames.rawValue(fruit)), fruit);
  }
  for (std::string_view other : {"Apple", "pear tree", "Pear Tree ", ""}) {
    EXPECT_EQ(kFruitNames.fromRawValue(other), std::nullopt) << other;
  }
  // A text with an embedded NUL is not the shorter text.
  EXPECT_EQ(kFruitNames.fromRawValue(std::string_view("fig\0", 4)), std::nullopt);
}

TEST(EnumNamesTest, EntriesCarryExtraValuesAndUnlistedCasesGetTheFirstEntry) {
  EXPECT_EQ(kFruitTexts.entry(Fruit::apple).seeds, 8);
  EXPECT_EQ(kFruitTexts.entry(Fruit::fig).seeds, 300);
  EXPECT_EQ(kFruitTexts.values(), (std::array{Fruit::fig, Fruit::apple}));

  // pear is not in this table, and 5 is no case at all.
  EXPECT_EQ(kFruitTexts.rawValue(Fruit::pear), "fig");
  EXPECT_EQ(kFruitNames.rawValue(static_cast<Fruit>(5)), "apple");
  EXPECT_EQ(kFruitTexts.fromRawValue("Pear Tree"), std::nullopt);
}

}  // namespace
}  // namespace korvane
