// The annotation effects and the drawn overlay: what changes in a frame and
// where, on small frames probed pixel by pixel.

#include <gtest/gtest.h>

#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pixel_support.h"
#include "render/annotation_overlay.h"
#include "render/paint_support.h"
#include "render/render_queries.h"
#include "support/temp_dir.h"

namespace korvane::render {
namespace {

using test::at;
using test::filled;
using test::near;
using test::Rgb;

using test::kBlack;
using test::kBlue;
using test::kRed;
using test::kWhite;

AnnotationModel shape(EditorAnnotationType type, double x, double y, double w, double h) {
  AnnotationModel a(type, 0.0, 10.0, LayerParent::canvas, x, y, w, h);
  a.fillColorHex = "#FF0000";
  a.strokeColorHex = "#FF0000";
  a.strokeWidth = 2;
  return a;
}

const OverlayGeometry kNoScreen{};

TEST(AnnotationOverlay, NothingVisibleLeavesTheFrameUnchangedByteForByte) {
  const QImage original = test::patterned(64, 48);
  AnnotationModel later = shape(EditorAnnotationType::rectangle, 0.1, 0.1, 0.5, 0.5);
  later.startTime = 5.0;
  AnnotationModel ended = shape(EditorAnnotationType::circle, 0.1, 0.1, 0.5, 0.5);
  ended.endTime = 1.0;  // not visible at its own end
  AnnotationModel clearHighlight = shape(EditorAnnotationType::highlight, 0.0, 0.0, 1.0, 1.0);
  clearHighlight.fillColorHex = "#FFCC0000";
  AnnotationModel spotlight = shape(EditorAnnotationType::spotlight, 0.0, 0.0, 1.0, 1.0);

  struct Case {
    const char* name;
    std::vector<AnnotationModel> annotations;
    std::optional<std::string> keys;
    std::optional<std::string> caption;
  };
  const std::vector<Case> cases = {
      {"nothing at all", {}, std::nullopt, std::nullopt},
      {"empty texts", {}, std::string(), std::string()},
      {"annotations outside their spans", {later, ended}, std::nullopt, std::string()},
      {"spotlight and highlight draw no overlay", {spotlight, clearHighlight}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    QImage frame = original.copy();
    renderAnnotations(c.annotations, 1.0, c.keys, c.caption, CaptionStyle{}, frame, kNoScreen);
    EXPECT_TRUE(frame == original) << c.name;
  }
  // Effects out of their spans, or a highlight of alpha 0, change nothing either.
  AnnotationModel lateBlur = shape(EditorAnnotationType::blur, 0.0, 0.0, 1.0, 1.0);
  lateBlur.blurRadius = 4;
  lateBlur.startTime = 2.0;
  QImage frame = original.copy();
  applyAnnotationEffects(frame, {lateBlur, clearHighlight}, 1.0, kNoScreen);
  EXPECT_TRUE(frame == original);
}

TEST(AnnotationOverlay, KeystrokeBadgeSitsCentredAboveTheBottomAtItsFontSize) {
  QImage frame = filled(1920, 1080, Qt::white);
  const BadgeLayout badge = keystrokeBadgeLayout("\u2318K", {1920, 1080}, &frame);
  EXPECT_NEAR(badge.fontPixels, 30.24, 1e-9);
  EXPECT_NEAR(badge.box.center().x(), 960.0, 1e-9);
  EXPECT_NEAR(badge.box.bottom(), 1080.0 - 43.2, 1e-9);
  EXPECT_NEAR(badge.textRect.left() - badge.box.left(), 24.192, 1e-9);
  EXPECT_NEAR(badge.textRect.top() - badge.box.top(), 12.096, 1e-9);
  EXPECT_NEAR(badge.box.width() - badge.textRect.width(), 2 * 24.192, 1e-9);
  EXPECT_NEAR(badge.box.height() - badge.textRect.height(), 2 * 12.096, 1e-9);

  renderAnnotations({}, 0.0, std::string("\u2318K"), std::nullopt, CaptionStyle{}, frame, kNoScreen);
  // The capsule is black at 0.7 over white; beyond it the frame is untouched.
  const int midY = static_cast<int>(badge.box.center().y());
  EXPECT_TRUE(near(at(frame, static_cast<int>(badge.box.left() + 10), midY), {77, 77, 77}));
  EXPECT_EQ(at(frame, static_cast<int>(badge.box.left() - 3), midY), kWhite);
  EXPECT_EQ(at(frame, 960, static_cast<int>(badge.box.bottom() + 3)), kWhite);
}

TEST(AnnotationOverlay, TheKeystrokeBadgeSitsAboveACaptionItWouldMeet) {
  // Captions in their default place cover the badge's own place: the badge moves above them.
  QImage frame = filled(1920, 1080, Qt::white);
  CaptionStyle style;
  style.transcriptBackgroundColorHex = "#0000FF";
  style.transcriptBackgroundOpacity = 1.0;
  const BadgeLayout alone = keystrokeBadgeLayout("Ctrl+K", {1920, 1080}, &frame);
  const auto caption = captionLayout("Hello there", style, {1920, 1080}, &frame);
  ASSERT_TRUE(caption.has_value());
  ASSERT_TRUE(alone.box.intersects(caption->box));
  const BadgeLayout badge = keystrokeBadgeClearOf(alone, caption->box, {1920, 1080});
  EXPECT_NEAR(badge.box.bottom(), caption->box.top() - 0.008 * 1080, 1e-9);
  EXPECT_NEAR(badge.textRect.top() - badge.box.top(), alone.textRect.top() - alone.box.top(), 1e-9);
  EXPECT_EQ(badge.box.size(), alone.box.size());

  renderAnnotations({}, 0.0, std::string("Ctrl+K"), std::string("Hello there"), style, frame, kNoScreen);
  EXPECT_TRUE(
      near(at(frame, static_cast<int>(badge.box.left() + 10), static_cast<int>(badge.box.center().y())),
           {77, 77, 77}));
  EXPECT_EQ(at(frame, static_cast<int>(caption->box.left() + 0.5 * caption->fontPixels),
               static_cast<int>(caption->box.center().y())),
            kBlue);

  // A caption elsewhere leaves the badge where it is.
  style.transcriptPositionY = 0.1;
  const auto high = captionLayout("Hello there", style, {1920, 1080}, &frame);
  ASSERT_TRUE(high.has_value());
  EXPECT_EQ(keystrokeBadgeClearOf(alone, high->box, {1920, 1080}).box, alone.box);
}

TEST(AnnotationOverlay, CaptionBoxIsCentredOnItsPositionAndWrapsAtFourFifthsOfTheWidth) {
  QImage frame = filled(1920, 1080, Qt::white);
  CaptionStyle style;
  style.transcriptBackgroundColorHex = "#0000FF";
  style.transcriptBackgroundOpacity = 1.0;
  style.transcriptFontSize = 0.032;
  style.transcriptPositionX = 0.25;
  style.transcriptPositionY = 0.1;
  style.transcriptBackgroundCornerRadius = 1.0;

  const auto shortCaption = captionLayout("Hello there", style, {1920, 1080}, &frame);
  ASSERT_TRUE(shortCaption.has_value());
  const double f = 0.032 * 1080;
  EXPECT_NEAR(shortCaption->fontPixels, f, 1e-9);
  EXPECT_NEAR(shortCaption->box.center().x(), 480.0, 1e-9);
  EXPECT_NEAR(shortCaption->box.center().y(), 108.0, 1e-9);
  EXPECT_NEAR(shortCaption->textRect.left() - shortCaption->box.left(), 0.7 * f, 1e-9);
  EXPECT_NEAR(shortCaption->textRect.top() - shortCaption->box.top(), 0.35 * f, 1e-9);
  EXPECT_NEAR(shortCaption->cornerRadius, shortCaption->box.height() / 2.0, 1e-9);  // capsule ends

  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "caption ";
  const auto wrapped = captionLayout(longText, style, {1920, 1080}, &frame);
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_LE(wrapped->box.width(), 0.8 * 1920 + 1.4 * f + 1e-6);
  EXPECT_GT(wrapped->box.height(), 2.5 * shortCaption->box.height());

  renderAnnotations({}, 0.0, std::nullopt, std::string("Hello there"), style, frame, kNoScreen);
  const int midY = static_cast<int>(shortCaption->box.center().y());
  EXPECT_EQ(at(frame, static_cast<int>(shortCaption->box.left() + 0.5 * f), midY), kBlue);
  EXPECT_EQ(at(frame, static_cast<int>(shortCaption->box.right() + 3), midY), kWhite);

  // No caption at a font size that is 0 or not a number.
  for (double size : {0.0, std::nan("")}) {
    style.transcriptFontSize = size;
    EXPECT_FALSE(captionLayout("Hello", style, {1920, 1080}, &frame).has_value());
    QImage untouched = filled(64, 64, Qt::white);
    renderAnnotations({}, 0.0, std::nullopt, std::string("Hello"), style, untouched, kNoScreen);
    EXPECT_TRUE(untouched == filled(64, 64, Qt::white));
  }
}

// The rightmost column of `area` holding a pixel brighter than `level` in any channel; -1 when none.
int rightmostLit(const QImage& image, const QRect& area, int level = 40) {
  for (int x = area.right(); x >= area.left(); --x)
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const Rgb c = at(image, x, y);
      if (c.r > level || c.g > level || c.b > level) return x;
    }
  return -1;
}

// A word wider than its box is cut into lines that fit, only between grapheme clusters: an
// accent stays with its letter, a flag's two letters and an emoji sequence stay whole. Words
// that fit are left to word wrapping as before. Checked on the lines that word wrapping then
// lays out in the box.
TEST(AnnotationOverlay, AWordWiderThanItsBoxBreaksBetweenGraphemeClusters) {
  QImage device = filled(10, 10, Qt::black);
  const QFont font = systemFont(24, QFont::Normal, &device);
  const double width = 120;
  auto repeat = [](const QString& piece, int n) {
    QString out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::pair<const char*, QString> cases[] = {
      {"letters", repeat("abcdefghij", 6)},
      {"letters with combining accents", repeat(QString::fromUtf8("e\xCC\x81o\xCC\x88"), 30)},
      {"flags", repeat(QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 20)},
      {"an emoji family (joined by zero-width joiners)",
       repeat(QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"),
              20)},
      {"a long word after short ones", "a b " + repeat("xyz", 30) + " end"},
      {"short words", "short words that wrap as they always did"},
      {"lines of their own", "one\ntwo"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const QString broken = breakOverlongWords(text, font, width, &device);
    // Only line breaks were added: `original[i]` is where broken[i] came from.
    std::vector<qsizetype> original;
    QString rejoined;
    for (const QChar ch : broken) {
      original.push_back(rejoined.size());
      if (ch == '\n' && (rejoined.size() >= text.size() || text.at(rejoined.size()) != '\n')) continue;
      rejoined += ch;
    }
    original.push_back(rejoined.size());
    ASSERT_EQ(rejoined, text);

    // Laid out as drawText() lays out text: a line break ends the line.
    QTextLayout layout(QString(broken).replace('\n', QChar::LineSeparator), font, &device);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      const qsizetype at = original[static_cast<std::size_t>(line.textStart())];
      QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
      clusters.setPosition(at);
      EXPECT_TRUE(clusters.isAtBoundary()) << "a line begins inside a cluster at " << at;
      EXPECT_LE(line.naturalTextWidth(), width + 0.5)
          << broken.mid(line.textStart(), line.textLength()).toStdString();
    }
    layout.endLayout();
    EXPECT_GT(layout.lineCount(), 1);
  }
  EXPECT_EQ(breakOverlongWords("short words", font, width, &device), "short words");
  EXPECT_EQ(breakOverlongWords(repeat("x", 50), font, 0.0, &device), repeat("x", 50));
}

// Drawn, a long word stays inside its text annotation's box and the caption's box, wrapping
// onto further lines instead.
TEST(AnnotationOverlay, ALongWordStaysInsideItsTextBoxAndCaption) {
  AnnotationModel text = shape(EditorAnnotationType::text, 0.1, 0.1, 0.3, 0.8);
  text.fontSize = 48;  // 24 pixels on a frame 400 high
  text.textAlignment = "left";
  text.text = "Supercalifragilisticexpialidociously";
  QImage frame = filled(600, 400, Qt::black);
  renderAnnotations({text}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  const RectD r = annotationRect(text, {600, 400}, kNoScreen);
  const QRect box(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                  static_cast<int>(r.height));
  // The shadow reaches a few pixels further than the letters.
  EXPECT_LE(rightmostLit(frame, QRect(0, 0, 600, 400)), box.right() + 4);
  EXPECT_GE(rightmostLit(frame, QRect(0, box.top() + 60, 600, 30)), box.left()) << "no further lines";

  CaptionStyle style;
  style.transcriptBackgroundColorHex = "#000000";
  style.transcriptBackgroundOpacity = 0.0;
  style.transcriptTextColorHex = "#FFFFFF";
  style.transcriptFontSize = 0.06;
  std::string longWord;
  for (int i = 0; i < 12; ++i) longWord += "Pneumonoultramicroscopic";
  frame = filled(600, 400, Qt::black);
  const auto caption = captionLayout(longWord, style, {600, 400}, &frame);
  ASSERT_TRUE(caption.has_value());
  EXPECT_LE(caption->box.width(), 0.8 * 600 + 1.4 * 24 + 1e-6);
  EXPECT_GT(caption->box.height(), 3 * 24);
  renderAnnotations({}, 0.0, std::nullopt, longWord, style, frame, kNoScreen);
  EXPECT_LE(rightmostLit(frame, QRect(0, 0, 600, 400)), static_cast<int>(caption->box.right()) + 4);
  EXPECT_GE(rightmostLit(frame, QRect(0, 0, 600, 400)), static_cast<int>(caption->box.right()) - 60);
}

TEST(AnnotationOverlay, TextAnnotationFontFollowsTheOutputHeight) {
  AnnotationModel text = shape(EditorAnnotationType::text, 0.1, 0.1, 0.8, 0.5);
  text.fontSize = 48;
  EXPECT_NEAR(annotationFontPixels(text, {1920, 1080}), 64.8, 1e-9);

  // A font size of 0 draws no text (only the border when there is one).
  text.fontSize = 0;
  text.text = "Hidden";
  QImage frame = filled(200, 100, Qt::black);
  renderAnnotations({text}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_TRUE(frame == filled(200, 100, Qt::black));
}

TEST(AnnotationOverlay, FadesMultiplyTheOpacity) {
  AnnotationModel a = shape(EditorAnnotationType::rectangle, 0.25, 0.25, 0.5, 0.5);
  a.fadeInDuration = 1.0;
  struct Case {
    double time;
    int red;
  };
  for (const Case c : {Case{0.0, 0}, Case{0.5, 128}, Case{1.0, 255}, Case{9.9, 255}}) {
    QImage frame = filled(100, 100, Qt::black);
    renderAnnotations({a}, c.time, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
    EXPECT_TRUE(near(at(frame, 50, 50), {c.red, 0, 0})) << c.time << " " << at(frame, 50, 50);
  }
}

TEST(AnnotationOverlay, HigherLanesLieUnderLowerOnes) {
  RenderState state;
  AnnotationModel red = shape(EditorAnnotationType::rectangle, 0.0, 0.0, 0.6, 1.0);
  red.lane = 0;
  AnnotationModel blue = shape(EditorAnnotationType::rectangle, 0.4, 0.0, 0.6, 1.0);
  blue.fillColorHex = blue.strokeColorHex = "#0000FF";
  blue.lane = 2;
  AnnotationModel sameLane = blue;
  sameLane.lane = 0;
  state.regions.annotations = {red, blue, sameLane};

  const std::vector<AnnotationModel> order = visibleAnnotations(state, 1.0);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].id, blue.id);
  EXPECT_EQ(order[1].id, red.id);  // equal lanes keep their list order
  EXPECT_EQ(order[2].id, sameLane.id);

  QImage frame = filled(100, 100, Qt::black);
  renderAnnotations({blue, red}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 50, 50), kRed);
  EXPECT_EQ(at(frame, 80, 50), kBlue);
}

TEST(AnnotationOverlay, VideoParentedAnnotationsAreLaidOutInTheVideoAndCutAtTheScreen) {
  // The zoomed recording covers the whole frame; only its middle is visible.
  const OverlayGeometry geometry{{0, 0, 200, 100}, {50, 0, 100, 100}};
  AnnotationModel video = shape(EditorAnnotationType::rectangle, 0.0, 0.0, 1.0, 1.0);
  video.parent = LayerParent::video;
  AnnotationModel canvas = shape(EditorAnnotationType::rectangle, 0.0, 0.0, 1.0, 1.0);

  QImage frame = filled(200, 100, Qt::black);
  renderAnnotations({video}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, geometry);
  EXPECT_EQ(at(frame, 20, 50), kBlack);
  EXPECT_EQ(at(frame, 100, 50), kRed);
  EXPECT_EQ(at(frame, 180, 50), kBlack);

  frame = filled(200, 100, Qt::black);
  renderAnnotations({canvas}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, geometry);
  EXPECT_EQ(at(frame, 20, 50), kRed);

  // With an empty screen rectangle the video parent means the whole output, uncut.
  const OverlayGeometry noScreen{{0, 0, 200, 100}, {}};
  EXPECT_EQ(annotationRect(video, {200, 100}, noScreen).width, 200.0);
  EXPECT_FALSE(annotationClip(video, noScreen).has_value());
  // Laid out in the zoomed video, whose origin is off the frame.
  AnnotationModel half = video;
  half.x = 0.5;
  half.width = 0.25;
  EXPECT_EQ(annotationRect(half, {200, 100}, {{-100, -50, 400, 200}, {0, 0, 200, 100}}).x, 100.0);
}

TEST(AnnotationOverlay, ArrowRectangleAndCircleShapes) {
  // Arrow: a horizontal shaft from (10, 50) to (90, 50) with a head at its end.
  AnnotationModel arrow = shape(EditorAnnotationType::arrow, 0.1, 0.5, 0.0, 0.0);
  arrow.arrowEndX = 0.8;
  arrow.arrowEndY = 0.0;
  arrow.strokeWidth = 3;
  QImage frame = filled(100, 100, Qt::black);
  renderAnnotations({arrow}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 50, 50), kRed);
  EXPECT_EQ(at(frame, 50, 40), kBlack);
  // The head's strokes run 12 pixels back from the tip at 30°: above and below the shaft.
  EXPECT_TRUE(test::anyNear(frame, QRect(80, 43, 4, 3), kRed, 60));
  EXPECT_TRUE(test::anyNear(frame, QRect(80, 54, 4, 3), kRed, 60));

  // Rectangle with a radius beyond half its side: a fully rounded (round) shape.
  AnnotationModel rect = shape(EditorAnnotationType::rectangle, 0.1, 0.1, 0.8, 0.8);
  rect.fillColorHex = "#0000FF";
  rect.rectangleCornerRadius = 1000;
  frame = filled(100, 100, Qt::black);
  renderAnnotations({rect}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 50, 50), kBlue);
  EXPECT_EQ(at(frame, 13, 13), kBlack);  // outside the rounded corner
  rect.rectangleCornerRadius = -5;       // square corners
  frame = filled(100, 100, Qt::black);
  renderAnnotations({rect}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 13, 13), kBlue);

  // Circle: filled inside, not in the corners of its box; a clear fill keeps only the outline.
  AnnotationModel circle = shape(EditorAnnotationType::circle, 0.1, 0.1, 0.8, 0.8);
  circle.fillColorHex = "#0000FF";
  frame = filled(100, 100, Qt::black);
  renderAnnotations({circle}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 50, 50), kBlue);
  EXPECT_EQ(at(frame, 14, 14), kBlack);
  circle.fillColorHex = "#0000FF00";
  frame = filled(100, 100, Qt::black);
  renderAnnotations({circle}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 50, 50), kBlack);
  EXPECT_EQ(at(frame, 50, 10), kRed);
}

TEST(AnnotationOverlay, SpotlightDarkensOnlyOutsideItsHole) {
  AnnotationModel spot = shape(EditorAnnotationType::spotlight, 0.25, 0.25, 0.5, 0.5);
  spot.spotlightDimColorHex = "#00000080";
  spot.spotlightCornerRadius = 0;
  spot.fillColorHex = "";
  QImage frame = filled(100, 100, Qt::white);
  applyAnnotationEffects(frame, {spot}, 1.0, kNoScreen);
  EXPECT_EQ(at(frame, 50, 50), kWhite);
  EXPECT_EQ(at(frame, 30, 30), kWhite);
  EXPECT_TRUE(near(at(frame, 10, 50), {127, 127, 127}));
  EXPECT_TRUE(near(at(frame, 90, 90), {127, 127, 127}));

  // A video-parented spotlight dims only the visible screen.
  spot.parent = LayerParent::video;
  frame = filled(100, 100, Qt::white);
  applyAnnotationEffects(frame, {spot}, 1.0, {{0, 0, 100, 100}, {0, 0, 60, 100}});
  EXPECT_TRUE(near(at(frame, 5, 50), {127, 127, 127}));
  EXPECT_EQ(at(frame, 90, 50), kWhite);

  // A canvas spotlight lying wholly outside the frame dims all of it.
  AnnotationModel away = shape(EditorAnnotationType::spotlight, 2.0, 2.0, 0.5, 0.5);
  away.spotlightDimColorHex = "#00000080";
  away.fillColorHex = "";
  frame = filled(100, 100, Qt::white);
  applyAnnotationEffects(frame, {away}, 1.0, kNoScreen);
  EXPECT_TRUE(near(at(frame, 50, 50), {127, 127, 127}));
}

TEST(AnnotationOverlay, BlurChangesOnlyThePixelsBeneathItAndPassesFollowListOrder) {
  // Left half black, right half white; a blur over the seam's middle.
  QImage original = filled(100, 60, Qt::black);
  {
    QPainter p(&original);
    p.fillRect(50, 0, 50, 60, Qt::white);
  }
  AnnotationModel blur = shape(EditorAnnotationType::blur, 0.3, 0.25, 0.4, 0.5);  // x 30…70, y 15…45
  blur.blurRadius = 6;
  QImage frame = original.copy();
  applyAnnotationEffects(frame, {blur}, 1.0, kNoScreen);
  const Rgb seam = at(frame, 50, 30);
  EXPECT_GT(seam.r, 40);
  EXPECT_LT(seam.r, 215);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      if (x < 30 || x >= 70 || y < 15 || y >= 45) {
        ASSERT_EQ(at(frame, x, y), at(original, x, y)) << x << "," << y;
      }
    }

  // A blur listed after a highlight blurs the highlighted edge; listed before, it does not.
  AnnotationModel highlight = shape(EditorAnnotationType::highlight, 0.0, 0.0, 0.3, 1.0);  // x 0…30
  highlight.fillColorHex = "#FFFFFF";
  AnnotationModel edgeBlur = shape(EditorAnnotationType::blur, 0.2, 0.0, 0.2, 1.0);  // x 20…40
  edgeBlur.blurRadius = 5;
  QImage after = filled(100, 60, Qt::black);
  applyAnnotationEffects(after, {highlight, edgeBlur}, 1.0, kNoScreen);
  QImage before = filled(100, 60, Qt::black);
  applyAnnotationEffects(before, {edgeBlur, highlight}, 1.0, kNoScreen);
  EXPECT_EQ(at(before, 29, 30), kWhite);
  EXPECT_EQ(at(before, 31, 30), kBlack);
  EXPECT_LT(at(after, 29, 30).r, 250);
  EXPECT_GT(at(after, 31, 30).r, 5);
}

TEST(AnnotationOverlay, PictureFitsFillsOrStretchesWithKenBurns) {
  const QRectF box(0, 0, 100, 100);
  const QSizeF wide(200, 100);
  EXPECT_EQ(imageDrawRect(ImageFitMode::fit, wide, box, {}), QRectF(0, 25, 100, 50));
  EXPECT_EQ(imageDrawRect(ImageFitMode::fill, wide, box, {}), QRectF(-50, 0, 200, 100));
  EXPECT_EQ(imageDrawRect(ImageFitMode::stretch, wide, box, {}), box);
  EXPECT_EQ(imageDrawRect(ImageFitMode::fit, wide, box, {0.0, 0.5, 0.5}), QRectF(49.5, 49.75, 1, 0.5));
  // The focus point of the picture (from its left and top) lands at the box's centre.
  EXPECT_EQ(imageDrawRect(ImageFitMode::stretch, wide, box, {2.0, 0.25, 0.25}), QRectF(0, 0, 200, 200));

  // Mid-span Ken Burns: scale 1 → 3 over 0…2 s is 2 at 1 s.
  AnnotationModel picture = shape(EditorAnnotationType::image, 0.0, 0.0, 1.0, 1.0);
  picture.startTime = 0;
  picture.endTime = 2;
  picture.kenBurnsStartScale = 1;
  picture.kenBurnsEndScale = 3;
  EXPECT_NEAR(picture.kenBurnsTransform(1.0).scale, 2.0, 1e-12);

  // Drawn from a file: a picture red on the left, blue on the right, fitted into a square.
  korvane::test::TempDir dir;
  QImage source = filled(200, 100, Qt::red);
  {
    QPainter p(&source);
    p.fillRect(100, 0, 100, 100, Qt::blue);
  }
  const std::string file = (dir / "picture.png").string();
  ASSERT_TRUE(source.save(QString::fromStdString(file)));
  picture.imagePath = file;
  picture.imageFitMode = ImageFitMode::fit;
  picture.kenBurnsEndScale = 1;
  QImage frame = filled(100, 100, Qt::black);
  renderAnnotations({picture}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 50, 10), kBlack);  // the band fit leaves free
  EXPECT_EQ(at(frame, 20, 50), kRed);
  EXPECT_EQ(at(frame, 80, 50), kBlue);

  picture.imageFitMode = ImageFitMode::fill;  // twice the box's width, cut to it
  frame = filled(100, 100, Qt::black);
  renderAnnotations({picture}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(at(frame, 40, 10), kRed);
  EXPECT_EQ(at(frame, 60, 90), kBlue);

  // Decoded once for every frame that shows it.
  const std::size_t decodes = AnnotationImageStore::shared().decodeCount();
  for (int i = 0; i < 3; ++i)
    renderAnnotations({picture}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
  EXPECT_EQ(AnnotationImageStore::shared().decodeCount(), decodes);
}

std::string& capturedLog() {
  static std::string log;
  return log;
}

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  capturedLog() += message.toStdString() + "\n";
}

TEST(AnnotationOverlay, PictureThatCannotBeReadDrawsNothing) {
  korvane::test::TempDir dir;
  std::filesystem::create_directory(dir / "folder.png");
  { std::ofstream(dir / "garbage.png") << "not a picture"; }
  std::filesystem::create_symlink(dir / "nowhere.png", dir / "dangling.png");

  for (const char* name : {"folder.png", "garbage.png", "dangling.png", "missing.png"}) {
    AnnotationModel picture = shape(EditorAnnotationType::image, 0.0, 0.0, 1.0, 1.0);
    picture.imagePath = (dir / name).string();
    QImage frame = filled(32, 32, Qt::black);
    capturedLog().clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    renderAnnotations({picture}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
    renderAnnotations({picture}, 1.0, std::nullopt, std::nullopt, CaptionStyle{}, frame, kNoScreen);
    qInstallMessageHandler(previous);
    const std::string log = capturedLog();
    EXPECT_TRUE(frame == filled(32, 32, Qt::black)) << name;
    // Reported once, however many frames ask.
    EXPECT_EQ(log.find("AnnotationOverlay: cannot draw picture"),
              log.rfind("AnnotationOverlay: cannot draw picture"))
        << log;
    EXPECT_NE(log.find(name), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace korvane::render
