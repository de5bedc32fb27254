#include "model/annotation.h"

#include <algorithm>
#include <cmath>

#include "model/smoothstep.h"

namespace korvane {

bool usesCustomColors(KeyComboStyle style) {
  return style == KeyComboStyle::skeuomorph || style == KeyComboStyle::filled;
}

std::optional<KeyComboKey::Modifier> KeyComboKey::modifierValue() const {
  if (const Modifier* m = std::get_if<Modifier>(&value)) return *m;
  return std::nullopt;
}

std::optional<std::string> KeyComboKey::textValue() const {
  if (const std::string* t = std::get_if<std::string>(&value)) return *t;
  return std::nullopt;
}

std::string KeyComboKey::id() const {
  if (const Modifier* m = std::get_if<Modifier>(&value)) return "mod-" + std::string(rawValue(*m));
  return "text-" + std::get<std::string>(value);
}

AnnotationModel::AnnotationModel(EditorAnnotationType type, double startTime, double endTime,
                                 LayerParent parent, double x, double y, double width, double height)
    : type(type),
      startTime(startTime),
      endTime(endTime),
      parent(parent),
      x(x),
      y(y),
      width(width),
      height(height) {
  if (type == EditorAnnotationType::highlight) fillColorHex = "#FFCC0066";
  if (type == EditorAnnotationType::arrow) {
    arrowEndX = 0.15;
    arrowEndY = 0;
  }
}

double AnnotationModel::opacity(double t) const {
  return fadedLevel(t, startTime, endTime, fadeInDuration, fadeOutDuration);
}

KenBurnsTransform AnnotationModel::kenBurnsTransform(double t) const {
  const double d = std::max(endTime - startTime, 0.0001);
  double p = (t - startTime) / d;
  // A time that is not a number holds the start values rather than spreading
  // NaN into the image geometry.
  if (std::isnan(p)) p = 0.0;
  const double e = smoothstep(std::clamp(p, 0.0, 1.0));
  return {kenBurnsStartScale + (kenBurnsEndScale - kenBurnsStartScale) * e,
          kenBurnsStartFocusX + (kenBurnsEndFocusX - kenBurnsStartFocusX) * e,
          kenBurnsStartFocusY + (kenBurnsEndFocusY - kenBurnsStartFocusY) * e};
}

void AnnotationModel::applyProperties(const AnnotationModel& source) {
  if (&source == this) return;
  text = source.text;
  fontSize = source.fontSize;
  fontWeight = source.fontWeight;
  textColorHex = source.textColorHex;
  textAlignment = source.textAlignment;
  textItalic = source.textItalic;
  showBorder = source.showBorder;
  borderColorHex = source.borderColorHex;
  borderWidth = source.borderWidth;
  strokeColorHex = source.strokeColorHex;
  strokeWidth = source.strokeWidth;
  fillColorHex = source.fillColorHex;
  rectangleCornerRadius = source.rectangleCornerRadius;
  arrowEndX = source.arrowEndX;
  arrowEndY = source.arrowEndY;
  fadeInDuration = source.fadeInDuration;
  fadeOutDuration = source.fadeOutDuration;
  blurRadius = source.blurRadius;
  spotlightDimColorHex = source.spotlightDimColorHex;
  spotlightCornerRadius = source.spotlightCornerRadius;
  keyComboKeys = source.keyComboKeys;
  keyComboStyle = source.keyComboStyle;
  keyComboKeyColorHex = source.keyComboKeyColorHex;
  keyComboModifierColorHex = source.keyComboModifierColorHex;
  keyComboTextColorHex = source.keyComboTextColorHex;
  keyComboBorderColorHex = source.keyComboBorderColorHex;
  imagePath = source.imagePath;
  imageFitMode = source.imageFitMode;
  imageCornerRadius = source.imageCornerRadius;
  imageShadowEnabled = source.imageShadowEnabled;
  imageShadowOpacity = source.imageShadowOpacity;
  imageShadowBlur = source.imageShadowBlur;
  kenBurnsStartScale = source.kenBurnsStartScale;
  kenBurnsEndScale = source.kenBurnsEndScale;
  kenBurnsStartFocusX = source.kenBurnsStartFocusX;
  kenBurnsStartFocusY = source.kenBurnsStartFocusY;
  kenBurnsEndFocusX = source.kenBurnsEndFocusX;
  kenBurnsEndFocusY = source.kenBurnsEndFocusY;
}

}  // namespace korvane
