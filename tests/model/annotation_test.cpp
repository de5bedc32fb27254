#include "model/annotation.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AnnotationModelTest, NewAnnotationTakesTheInitialValuesOfItsType) {
  const AnnotationModel text(EditorAnnotationType::text, 1, 4, LayerParent::video, 0.1, 0.2, 0.3, 0.4);
  EXPECT_EQ(text.type, EditorAnnotationType::text);
  EXPECT_EQ(text.parent, LayerParent::video);
  EXPECT_EQ((std::array{text.startTime, text.endTime, text.x, text.y, text.width, text.height}),
            (std::array{1.0, 4.0, 0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(text.fillColorHex, "#00000000");
  EXPECT_EQ(text.arrowEndX, 0.0);
  EXPECT_EQ(text.keyComboKeys,
            (std::vector{KeyComboKey::modifier(KeyComboKey::Modifier::command), KeyComboKey::text("K")}));

  const AnnotationModel highlight(EditorAnnotationType::highlight, 0, 1, LayerParent::canvas, 0, 0, 1, 1);
  EXPECT_EQ(highlight.fillColorHex, "#FFCC0066");
  EXPECT_EQ(highlight.arrowEndX, 0.0);

  const AnnotationModel arrow(EditorAnnotationType::arrow, 0, 1, LayerParent::canvas, 0, 0, 1, 1);
  EXPECT_EQ(arrow.arrowEndX, 0.15);
  EXPECT_EQ(arrow.arrowEndY, 0.0);
  EXPECT_EQ(arrow.fillColorHex, "#00000000");

  // Every build draws a new identity.
  const AnnotationModel again(EditorAnnotationType::text, 1, 4, LayerParent::video, 0.1, 0.2, 0.3, 0.4);
  EXPECT_NE(again.id, text.id);
}

struct OpacityCase {
  const char* name;
  double start, end, fadeIn, fadeOut;
  double t;
  double expected;
};

void PrintTo(const OpacityCase& c, std::ostream* os) {
  *os << c.name;
}

class AnnotationOpacityTest : public testing::TestWithParam<OpacityCase> {};

TEST_P(AnnotationOpacityTest, Envelope) {
  const OpacityCase& c = GetParam();
  AnnotationModel a(EditorAnnotationType::rectangle, c.start, c.end, LayerParent::canvas, 0, 0, 1, 1);
  a.fadeInDuration = c.fadeIn;
  a.fadeOutDuration = c.fadeOut;
  EXPECT_DOUBLE_EQ(a.opacity(c.t), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnnotationOpacityTest,
                         testing::Values(OpacityCase{"start is inside without fade", 2, 5, 0, 0, 2, 1.0},
                                         OpacityCase{"end is outside", 2, 5, 0, 0, 5, 0.0},
                                         OpacityCase{"before the start", 2, 5, 0, 0, 1.999, 0.0},
                                         OpacityCase{"fade-in starts at zero", 2, 5, 1, 0, 2, 0.0},
                                         OpacityCase{"half way through the fade-in", 2, 5, 1, 0, 2.5, 0.5},
                                         OpacityCase{"after the fade-in", 2, 5, 1, 0, 3, 1.0},
                                         OpacityCase{"half way through the fade-out", 2, 5, 0, 2, 4, 0.5},
                                         // s(0.75) · s(0.75) = 0.84375²
                                         OpacityCase{"overlapping fades multiply", 0, 3, 2, 2, 1.5,
                                                     0.7119140625},
                                         OpacityCase{"negative fades are no fades", 0, 3, -1, -1, 0, 1.0},
                                         OpacityCase{"zero-length span is never visible", 2, 2, 0, 0, 2, 0.0},
                                         OpacityCase{"time that is not a number", 0, 3, 0, 0, kNaN, 0.0}));

class KenBurnsTest : public testing::Test {
 protected:
  KenBurnsTest() : image(EditorAnnotationType::image, 10, 14, LayerParent::canvas, 0, 0, 1, 1) {
    image.kenBurnsStartScale = 1;
    image.kenBurnsEndScale = 2;
    image.kenBurnsStartFocusX = 0.2;
    image.kenBurnsEndFocusX = 0.8;
    image.kenBurnsStartFocusY = 0.9;
    image.kenBurnsEndFocusY = 0.1;
  }
  void expect(KenBurnsTransform actual, KenBurnsTransform expected) {
    EXPECT_DOUBLE_EQ(actual.scale, expected.scale);
    EXPECT_DOUBLE_EQ(actual.focusX, expected.focusX);
    EXPECT_DOUBLE_EQ(actual.focusY, expected.focusY);
  }

  AnnotationModel image;
  const KenBurnsTransform startValues{1, 0.2, 0.9};
  const KenBurnsTransform endValues{2, 0.8, 0.1};
};

TEST_F(KenBurnsTest, MovesAlongSmoothstepAndHoldsOutsideTheSpan) {
  expect(image.kenBurnsTransform(5), startValues);
  expect(image.kenBurnsTransform(10), startValues);
  expect(image.kenBurnsTransform(12), {1.5, 0.5, 0.5});  // s(0.5) = 0.5
  // p = 0.25, s = 0.15625
  expect(image.kenBurnsTransform(11), {1.15625, 0.2 + 0.6 * 0.15625, 0.9 - 0.8 * 0.15625});
  expect(image.kenBurnsTransform(14), endValues);
  expect(image.kenBurnsTransform(100), endValues);
  expect(image.kenBurnsTransform(kNaN), startValues);
}

TEST_F(KenBurnsTest, ZeroLengthSpanJumpsAfterOneTenThousandthOfASecond) {
  image.startTime = 0;
  image.endTime = 0;
  expect(image.kenBurnsTransform(-1), startValues);
  expect(image.kenBurnsTransform(0), startValues);
  expect(image.kenBurnsTransform(0.00005), {1.5, 0.5, 0.5});
  expect(image.kenBurnsTransform(0.0001), endValues);
}

TEST(KenBurnsDefaultsTest, InitialValuesDoNotMove) {
  const AnnotationModel image(EditorAnnotationType::image, 0, 4, LayerParent::canvas, 0, 0, 1, 1);
  for (double t : {-1.0, 0.0, 1.3, 4.0, 9.0})
    EXPECT_EQ(image.kenBurnsTransform(t), (KenBurnsTransform{1, 0.5, 0.5}));
}

TEST(AnnotationEnumsTest, RawValuesInCaseOrderAndExactMatching) {
  const char* types[] = {"text",      "arrow",     "rectangle",      "circle", "blur",
                         "spotlight", "highlight", "keyCombination", "image"};
  for (std::size_t i = 0; i < kAllEditorAnnotationTypes.size(); ++i) {
    EXPECT_EQ(rawValue(kAllEditorAnnotationTypes[i]), types[i]);
    EXPECT_EQ(editorAnnotationTypeFromRawValue(types[i]), kAllEditorAnnotationTypes[i]);
  }
  const char* fits[] = {"fit", "fill", "stretch"};
  for (std::size_t i = 0; i < kAllImageFitModes.size(); ++i) {
    EXPECT_EQ(rawValue(kAllImageFitModes[i]), fits[i]);
    EXPECT_EQ(imageFitModeFromRawValue(fits[i]), kAllImageFitModes[i]);
  }
  const char* styles[] = {"skeuomorph", "flatLight", "flatDark",          "outlineLight",    "outlineDark",
                          "filled",     "glass",     "highContrastLight", "highContrastDark"};
  for (std::size_t i = 0; i < kAllKeyComboStyles.size(); ++i) {
    EXPECT_EQ(rawValue(kAllKeyComboStyles[i]), styles[i]);
    EXPECT_EQ(keyComboStyleFromRawValue(styles[i]), kAllKeyComboStyles[i]);
    const bool custom =
        kAllKeyComboStyles[i] == KeyComboStyle::skeuomorph || kAllKeyComboStyles[i] == KeyComboStyle::filled;
    EXPECT_EQ(usesCustomColors(kAllKeyComboStyles[i]), custom) << styles[i];
  }

  EXPECT_EQ(editorAnnotationTypeFromRawValue("Text"), std::nullopt);
  EXPECT_EQ(editorAnnotationTypeFromRawValue("keycombination"), std::nullopt);
  EXPECT_EQ(editorAnnotationTypeFromRawValue("sticker"), std::nullopt);
  EXPECT_EQ(imageFitModeFromRawValue("Fit"), std::nullopt);
  EXPECT_EQ(keyComboStyleFromRawValue(""), std::nullopt);
  EXPECT_EQ(keyComboStyleFromRawValue("FlatLight"), std::nullopt);
  EXPECT_EQ(keyComboModifierFromRawValue("Command"), std::nullopt);
  EXPECT_EQ(keyComboModifierFromRawValue("hyper"), std::nullopt);
}

TEST(KeyComboModifierTest, RawValueGlyphAndLabelTable) {
  struct Row {
    const char* raw;
    const char* glyph;
    const char* label;
  };
  const Row rows[] = {{"command", "\u2756", "super"},
                      {"option", "\u2387", "alt"},
                      {"shift", "\u21E7", "shift"},
                      {"control", "\u2388", "ctrl"},
                      {"fn", "fn", "fn"},
                      {"escape", "\u238B", "esc"},
                      {"tab", "\u21E5", "tab"},
                      {"return", "\u23CE", "enter"},
                      {"delete", "\u232B", "backspace"},
                      {"space", "\u2423", "space"},
                      {"arrowUp", "\u2191", "up"},
                      {"arrowDown", "\u2193", "down"},
                      {"arrowLeft", "\u2190", "left"},
                      {"arrowRight", "\u2192", "right"}};
  ASSERT_EQ(std::size(rows), kAllKeyComboModifiers.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const KeyComboKey::Modifier m = kAllKeyComboModifiers[i];
    EXPECT_EQ(rawValue(m), rows[i].raw);
    EXPECT_EQ(glyph(m), rows[i].glyph) << rows[i].raw;
    EXPECT_EQ(label(m), rows[i].label) << rows[i].raw;
    EXPECT_EQ(keyComboModifierFromRawValue(rows[i].raw), m);
  }
}

TEST(KeyComboKeyTest, EqualityAndIdentifiers) {
  using M = KeyComboKey::Modifier;
  EXPECT_EQ(KeyComboKey::modifier(M::shift), KeyComboKey::modifier(M::shift));
  EXPECT_NE(KeyComboKey::modifier(M::shift), KeyComboKey::modifier(M::option));
  EXPECT_EQ(KeyComboKey::text("V"), KeyComboKey::text("V"));
  EXPECT_NE(KeyComboKey::text("V"), KeyComboKey::text("v"));
  // A text key spelled like a modifier is still a text key.
  EXPECT_NE(KeyComboKey::text("shift"), KeyComboKey::modifier(M::shift));

  EXPECT_EQ(KeyComboKey::modifier(M::arrowUp).id(), "mod-arrowUp");
  EXPECT_EQ(KeyComboKey::modifier(M::return_).id(), "mod-return");
  EXPECT_EQ(KeyComboKey::text("K").id(), "text-K");
  EXPECT_EQ(KeyComboKey::text("").id(), "text-");

  EXPECT_EQ(KeyComboKey::modifier(M::fn).modifierValue(), M::fn);
  EXPECT_EQ(KeyComboKey::modifier(M::fn).textValue(), std::nullopt);
  EXPECT_EQ(KeyComboKey::text("K").textValue(), "K");
  EXPECT_FALSE(KeyComboKey::text("K").isModifier());
}

}  // namespace
}  // namespace korvane
