// Key caps: the row's geometry, the fitting of a row wider than its
// rectangle, the palettes of the styles and the caps as drawn.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "pixel_support.h"
#include "render/key_combination_renderer.h"
#include "render/paint_support.h"

namespace korvane::render {
namespace {

using test::at;
using test::filled;
using test::rgb;

AnnotationModel keys(std::vector<KeyComboKey> list, KeyComboStyle style = KeyComboStyle::flatLight) {
  AnnotationModel a(EditorAnnotationType::keyCombination, 0, 10, LayerParent::canvas, 0, 0, 1, 1);
  a.keyComboKeys = std::move(list);
  a.keyComboStyle = style;
  return a;
}

TEST(KeyCombinationRenderer, SingleKeyIsASquareCapCentredAtEightyFivePercentHeight) {
  QImage device = filled(10, 10, Qt::black);
  const auto caps =
      KeyCombinationRenderer::layout(keys({KeyComboKey::text("A")}), QRectF(0, 0, 200, 100), &device);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].rect, QRectF(57.5, 7.5, 85, 85));
  EXPECT_NEAR(85 * KeyCombinationRenderer::cornerRadiusRatio(KeyComboStyle::flatLight), 15.3, 1e-12);

  // An empty text key is a blank square cap; no keys at all means Super+K.
  const auto blank =
      KeyCombinationRenderer::layout(keys({KeyComboKey::text("")}), QRectF(0, 0, 200, 100), &device);
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].rect.size(), QSizeF(85, 85));
  const auto fallback = KeyCombinationRenderer::layout(keys({}), QRectF(0, 0, 400, 100), &device);
  ASSERT_EQ(fallback.size(), 2u);
  EXPECT_EQ(fallback[0].key, KeyComboKey::modifier(KeyComboKey::Modifier::command));
  EXPECT_EQ(fallback[1].key, KeyComboKey::text("K"));
  EXPECT_NEAR(fallback[1].rect.left() - fallback[0].rect.right(), 0.08 * 85, 1e-9);
  EXPECT_NEAR((fallback[0].rect.left() + fallback[1].rect.right()) / 2, 200.0, 1e-9);
}

TEST(KeyCombinationRenderer, RowWiderThanItsRectangleIsFittedGapsIncluded) {
  QImage device = filled(10, 10, Qt::black);
  std::vector<KeyComboKey> many(10, KeyComboKey::text("Longer key"));
  const QRectF rect(20, 0, 300, 100);
  const auto caps = KeyCombinationRenderer::layout(keys(many), rect, &device);
  ASSERT_EQ(caps.size(), 10u);
  EXPECT_NEAR(caps.front().rect.left(), rect.left(), 1e-9);
  EXPECT_NEAR(caps.back().rect.right(), rect.right(), 1e-9);
  for (std::size_t i = 1; i < caps.size(); ++i) {
    EXPECT_NEAR(caps[i].rect.left() - caps[i - 1].rect.right(), 0.08 * 85, 1e-9);  // gaps kept
    EXPECT_EQ(caps[i].rect.height(), 85);                                          // caps never lower
  }
  // So narrow that the gaps alone do not fit: everything shrinks alike, still inside.
  const auto squeezed = KeyCombinationRenderer::layout(keys(many), QRectF(0, 0, 40, 100), &device);
  EXPECT_NEAR(squeezed.back().rect.right(), 40.0, 1e-9);
  // No height, or a rectangle that is not finite: nothing.
  EXPECT_TRUE(KeyCombinationRenderer::layout(keys(many), QRectF(0, 0, 300, 0), &device).empty());
  EXPECT_TRUE(KeyCombinationRenderer::layout(keys(many), QRectF(0, 0, 300, qQNaN()), &device).empty());
}

TEST(KeyCombinationRenderer, StylePalettes) {
  AnnotationModel a = keys({KeyComboKey::text("A")});
  a.keyComboKeyColorHex = "#102030";
  a.keyComboModifierColorHex = "#405060";
  a.keyComboTextColorHex = "#708090";
  a.keyComboBorderColorHex = "#A0B0C0";
  using P = KeyCombinationRenderer::Palette;
  const P custom{QColor(0x10, 0x20, 0x30), QColor(0x40, 0x50, 0x60), QColor(0x70, 0x80, 0x90),
                 QColor(0xA0, 0xB0, 0xC0)};
  struct Case {
    KeyComboStyle style;
    P palette;
  };
  const Case cases[] = {
      {KeyComboStyle::skeuomorph, custom},
      {KeyComboStyle::filled, custom},
      {KeyComboStyle::flatLight, {grey(0.95), grey(0.88), grey(0.10), grey(0.75)}},
      {KeyComboStyle::flatDark, {grey(0.20), grey(0.13), grey(0.95), grey(0.32)}},
      {KeyComboStyle::outlineLight, {Qt::transparent, Qt::transparent, grey(0.05), grey(0.05)}},
      {KeyComboStyle::outlineDark, {Qt::transparent, Qt::transparent, grey(0.97), grey(0.97)}},
      {KeyComboStyle::glass, {grey(1, 0.18), grey(1, 0.10), grey(1, 0.95), grey(1, 0.40)}},
      {KeyComboStyle::highContrastLight, {grey(1.0), grey(0.92), grey(0.0), grey(0.0)}},
      {KeyComboStyle::highContrastDark, {grey(0.0), grey(0.10), grey(1.0), grey(1.0)}},
  };
  for (const Case& c : cases) {
    a.keyComboStyle = c.style;
    const P p = KeyCombinationRenderer::palette(a);
    EXPECT_EQ(p.textKeyFill.rgba(), c.palette.textKeyFill.rgba()) << rawValue(c.style);
    EXPECT_EQ(p.modifierFill.rgba(), c.palette.modifierFill.rgba()) << rawValue(c.style);
    EXPECT_EQ(p.text.rgba(), c.palette.text.rgba()) << rawValue(c.style);
    EXPECT_EQ(p.border.rgba(), c.palette.border.rgba()) << rawValue(c.style);
  }
  EXPECT_EQ(KeyCombinationRenderer::cornerRadiusRatio(KeyComboStyle::outlineDark), 0.20);
  EXPECT_EQ(KeyCombinationRenderer::cornerRadiusRatio(KeyComboStyle::highContrastDark), 0.10);
  EXPECT_EQ(KeyCombinationRenderer::lighter(QColor::fromRgbF(0.5f, 0.95f, 0.0f, 0.5f), 0.12).rgba(),
            QColor::fromRgbF(0.62f, 1.0f, 0.12f, 0.5f).rgba());
  EXPECT_EQ(KeyCombinationRenderer::darker(QColor::fromRgbF(0.5f, 0.05f, 1.0f), 0.12).rgba(),
            QColor::fromRgbF(0.38f, 0.0f, 0.88f).rgba());
}

TEST(KeyCombinationRenderer, DrawnCapsShowTheirStyle) {
  // Cap of "A" in a 200 × 100 rectangle: x 57.5…142.5, y 7.5…92.5.
  const auto draw = [](KeyComboStyle style) {
    QImage frame = filled(200, 100, QColor(0, 128, 0));
    QPainter painter(&frame);
    KeyCombinationRenderer::draw(keys({KeyComboKey::text("A")}, style), QRectF(0, 0, 200, 100), painter);
    painter.end();
    return frame;
  };
  const QImage flat = draw(KeyComboStyle::flatDark);
  EXPECT_EQ(at(flat, 65, 80), rgb(grey(0.20)));  // the text-key fill, away from the letter
  EXPECT_EQ(at(flat, 30, 50), (test::Rgb{0, 128, 0}));
  const QImage outline = draw(KeyComboStyle::outlineLight);
  EXPECT_EQ(at(outline, 65, 80), (test::Rgb{0, 128, 0}));             // no fill at all
  EXPECT_TRUE(test::near(at(outline, 100, 8), rgb(grey(0.05)), 40));  // the border on the top edge
  const QImage contrast = draw(KeyComboStyle::highContrastDark);
  EXPECT_EQ(at(contrast, 65, 80), rgb(grey(0.0)));
  // The letter is drawn in the text colour around the cap's centre.
  EXPECT_TRUE(test::anyNear(contrast, QRect(85, 35, 30, 30), rgb(grey(1.0)), 10));
}

}  // namespace
}  // namespace korvane::render
