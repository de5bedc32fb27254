#include "model/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// An annotation whose every field depends on n, so that two built with
// different n differ in every field.
AnnotationModel annotationWithEveryField(int n, EditorAnnotationType type) {
  const double d = n;
  const std::string s = std::to_string(n);
  AnnotationModel a(type, d, d + 4, n % 2 ? LayerParent::video : LayerParent::canvas, d / 10, d / 20, d / 30,
                    d / 40);
  a.text = "text " + s;
  a.fontSize = 10 + d;
  a.fontWeight = "weight " + s;
  a.textColorHex = "#0000" + s;
  a.textAlignment = "align " + s;
  a.textItalic = n % 2;
  a.showBorder = n % 2;
  a.borderColorHex = "#1111" + s;
  a.borderWidth = 20 + d;
  a.strokeColorHex = "#2222" + s;
  a.strokeWidth = 30 + d;
  a.fillColorHex = "#3333" + s;
  a.rectangleCornerRadius = 40 + d;
  a.arrowEndX = 0.01 * d;
  a.arrowEndY = 0.02 * d;
  a.lane = n;
  a.fadeInDuration = 0.1 * d;
  a.fadeOutDuration = 0.2 * d;
  a.blurRadius = 50 + d;
  a.spotlightDimColorHex = "#4444" + s;
  a.spotlightCornerRadius = 60 + d;
  a.keyComboKeys = {KeyComboKey::text(s)};
  a.keyComboStyle = kAllKeyComboStyles[n % kAllKeyComboStyles.size()];
  a.keyComboKeyColorHex = "#5555" + s;
  a.keyComboModifierColorHex = "#6666" + s;
  a.keyComboTextColorHex = "#7777" + s;
  a.keyComboBorderColorHex = "#8888" + s;
  a.imagePath = "/images/" + s + ".png";
  a.imageFitMode = kAllImageFitModes[n % kAllImageFitModes.size()];
  a.imageCornerRadius = 70 + d;
  a.imageShadowEnabled = n % 2;
  a.imageShadowOpacity = 0.03 * d;
  a.imageShadowBlur = 80 + d;
  a.kenBurnsStartScale = 1 + 0.1 * d;
  a.kenBurnsEndScale = 1 + 0.2 * d;
  a.kenBurnsStartFocusX = 0.04 * d;
  a.kenBurnsStartFocusY = 0.05 * d;
  a.kenBurnsEndFocusX = 0.06 * d;
  a.kenBurnsEndFocusY = 0.07 * d;
  return a;
}

CodeTypingRegionModel codeTypingWithEveryField(int n) {
  const double d = n;
  const std::string s = std::to_string(n);
  CodeTypingRegionModel r;
  r.startTime = d;
  r.endTime = d + 10;
  r.parent = n % 2 ? LayerParent::video : LayerParent::canvas;
  r.sourceCode = "print(" + s + ")\n";
  r.language = kAllCodeLanguages[n % kAllCodeLanguages.size()];
  r.theme = kAllCodeEditorThemes[n % kAllCodeEditorThemes.size()];
  r.x = d / 10;
  r.y = d / 20;
  r.width = d / 30;
  r.height = d / 40;
  r.typingSpeed = 10 + d;
  r.burstVariance = 0.01 * d;
  r.typoChance = 0.02 * d;
  r.showLineNumbers = n % 2;
  r.showTitleBar = n % 2;
  r.titleText = s + ".py";
  r.fontSize = 20 + d;
  r.cornerRadius = 30 + d;
  r.holdDuration = 0.1 * d;
  r.soundEnabled = n % 2;
  r.soundVolume = 0.03 * d;
  r.fadeInDuration = 0.2 * d;
  r.fadeOutDuration = 0.3 * d;
  return r;
}

TEST(ApplyPropertiesTest, AnnotationTakesTheLookAndKeepsItsPlacement) {
  AnnotationModel target = annotationWithEveryField(1, EditorAnnotationType::text);
  const AnnotationModel source = annotationWithEveryField(2, EditorAnnotationType::rectangle);
  const AnnotationModel before = target;

  applyProperties(target, source);

  AnnotationModel expected = source;
  expected.id = before.id;
  expected.type = before.type;
  expected.startTime = before.startTime;
  expected.endTime = before.endTime;
  expected.parent = before.parent;
  expected.x = before.x;
  expected.y = before.y;
  expected.width = before.width;
  expected.height = before.height;
  expected.lane = before.lane;
  EXPECT_EQ(target, expected);
}

TEST(ApplyPropertiesTest, ArrowTakesDirectionAndLengthFromItsOwnStart) {
  AnnotationModel target(EditorAnnotationType::arrow, 0, 2, LayerParent::canvas, 0.7, 0.7, 0.1, 0.1);
  AnnotationModel source(EditorAnnotationType::arrow, 5, 9, LayerParent::video, 0.1, 0.2, 0.1, 0.1);
  source.arrowEndX = -0.3;
  source.arrowEndY = 0.25;
  target.applyProperties(source);
  EXPECT_EQ(target.arrowEndX, -0.3);
  EXPECT_EQ(target.arrowEndY, 0.25);
  EXPECT_EQ(target.x, 0.7);
  EXPECT_EQ(target.y, 0.7);
}

TEST(ApplyPropertiesTest, CodeTypingRegionTakesTheLookIncludingItsCode) {
  CodeTypingRegionModel target = codeTypingWithEveryField(1);
  const CodeTypingRegionModel source = codeTypingWithEveryField(2);
  const CodeTypingRegionModel before = target;

  applyProperties(target, source);

  CodeTypingRegionModel expected = source;
  expected.id = before.id;
  expected.startTime = before.startTime;
  expected.endTime = before.endTime;
  expected.parent = before.parent;
  expected.x = before.x;
  expected.y = before.y;
  expected.width = before.width;
  expected.height = before.height;
  EXPECT_EQ(target, expected);
  EXPECT_EQ(target.sourceCode, "print(2)\n");
  EXPECT_EQ(target.language, source.language);
}

TEST(ApplyPropertiesTest, RegionsTakeTheirPropertiesAndKeepIdAndTimes) {
  {
    ZoomRegionModel target{.startTime = 1, .endTime = 3};
    const ZoomRegionModel source{.startTime = 8,
                                 .endTime = 12,
                                 .zoomScale = 2.5,
                                 .focusX = 0.2,
                                 .focusY = 0.7,
                                 .transitionIn = 0.9,
                                 .transitionOut = 1.1,
                                 .instantTransition = true};
    ZoomRegionModel expected = source;
    expected.id = target.id;
    expected.startTime = 1;
    expected.endTime = 3;
    applyProperties(target, source);
    EXPECT_EQ(target, expected);
  }
  {
    SpeedRegionModel target{.startTime = 1, .endTime = 3, .speed = 0.5};
    const SpeedRegionModel source{.startTime = 8, .endTime = 12, .speed = 3};
    const Uuid id = target.id;
    applyProperties(target, source);
    EXPECT_EQ(target, (SpeedRegionModel{.id = id, .startTime = 1, .endTime = 3, .speed = 3}));
  }
  {
    CameraPositionModel target{.startTime = 1, .endTime = 3};
    const CameraPositionModel source{.startTime = 8,
                                     .endTime = 12,
                                     .positionX = 0.3,
                                     .positionY = 0.6,
                                     .opacity = 0.4,
                                     .size = 1.5,
                                     .shape = "vertical"};
    CameraPositionModel expected = source;
    expected.id = target.id;
    expected.startTime = 1;
    expected.endTime = 3;
    applyProperties(target, source);
    EXPECT_EQ(target, expected);
  }
}

TEST(ApplyPropertiesTest, ApplyingOntoItselfChangesNothing) {
  AnnotationModel annotation = annotationWithEveryField(3, EditorAnnotationType::keyCombination);
  const AnnotationModel annotationBefore = annotation;
  annotation.applyProperties(annotation);
  EXPECT_EQ(annotation, annotationBefore);

  CodeTypingRegionModel region = codeTypingWithEveryField(3);
  const CodeTypingRegionModel regionBefore = region;
  region.applyProperties(region);
  EXPECT_EQ(region, regionBefore);

  CameraPositionModel camera{.positionX = 0.1, .shape = "original"};
  const CameraPositionModel cameraBefore = camera;
  applyProperties(camera, camera);
  EXPECT_EQ(camera, cameraBefore);
}

TEST(TimelineClipboardItemTest, KindsAndCarriedElements) {
  using Kind = TimelineClipboardItem::Kind;
  EXPECT_EQ(TimelineClipboardItem{ZoomRegionModel{}}.kind(), Kind::zoomRegion);
  EXPECT_EQ(TimelineClipboardItem{SpeedRegionModel{}}.kind(), Kind::speedRegion);
  EXPECT_EQ(TimelineClipboardItem{CameraPositionModel{}}.kind(), Kind::cameraPosition);
  EXPECT_EQ(TimelineClipboardItem{CodeTypingRegionModel{}}.kind(), Kind::codeTyping);

  const AnnotationModel annotation = annotationWithEveryField(4, EditorAnnotationType::image);
  const TimelineClipboardItem item{annotation};
  EXPECT_EQ(item.kind(), Kind::annotation);
  ASSERT_NE(item.get<AnnotationModel>(), nullptr);
  EXPECT_EQ(item.get<ZoomRegionModel>(), nullptr);
  EXPECT_EQ(*item.get<AnnotationModel>(), annotation);
}

TEST(TimelineClipboardItemTest, HoldsACompleteCopyThatOutlivesTheElement) {
  std::vector<CodeTypingRegionModel> regions{codeTypingWithEveryField(5)};
  const CodeTypingRegionModel original = regions.front();
  const TimelineClipboardItem item{regions.front()};

  regions.front().sourceCode = "edited";
  regions.front().startTime = 99;
  regions.clear();

  ASSERT_NE(item.get<CodeTypingRegionModel>(), nullptr);
  EXPECT_EQ(*item.get<CodeTypingRegionModel>(), original);
}

}  // namespace
}  // namespace korvane
