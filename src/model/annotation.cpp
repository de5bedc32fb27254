#include "model/annotation.h"

#include <algorithm>
#include <cmath>

#include "model/smoothstep.h"

namespace korvane {

namespace {

template <typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<E, N>& cases, std::string_view raw) {
  for (E value : cases) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

struct ModifierText {
  std::string_view raw;
  std::string_view glyph;
  std::string_view label;
};

// In the order of KeyComboKey::Modifier.
constexpr std::array<ModifierText, 14> kModifierTexts = {{
    {"command", "\u2318", "command"},
    {"option", "\u2325", "option"},
    {"shift", "\u21E7", "shift"},
    {"control", "\u2303", "control"},
    {"fn", "fn", "fn"},
    {"escape", "\u238B", "esc"},
    {"tab", "\u21E5", "tab"},
    {"return", "\u23CE", "return"},
    {"delete", "\u232B", "delete"},
    {"space", "\u2423", "space"},
    {"arrowUp", "\u2191", "up"},
    {"arrowDown", "\u2193", "down"},
    {"arrowLeft", "\u2190", "left"},
    {"arrowRight", "\u2192", "right"},
}};

const ModifierText& modifierText(KeyComboKey::Modifier modifier) {
  const auto index = static_cast<std::size_t>(modifier);
  return kModifierTexts[index < kModifierTexts.size() ? index : 0];
}

}  // namespace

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

std::string_view glyph(KeyComboKey::Modifier modifier) {
  return modifierText(modifier).glyph;
}

std::string_view label(KeyComboKey::Modifier modifier) {
  return modifierText(modifier).label;
}

std::string_view rawValue(EditorAnnotationType type) {
  switch (type) {
    case EditorAnnotationType::text:
      return "text";
    case EditorAnnotationType::arrow:
      return "arrow";
    case EditorAnnotationType::rectangle:
      return "rectangle";
    case EditorAnnotationType::circle:
      return "circle";
    case EditorAnnotationType::blur:
      return "blur";
    case EditorAnnotationType::spotlight:
      return "spotlight";
    case EditorAnnotationType::highlight:
      return "highlight";
    case EditorAnnotationType::keyCombination:
      return "keyCombination";
    case EditorAnnotationType::image:
      return "image";
  }
  return "text";
}

std::string_view rawValue(ImageFitMode mode) {
  switch (mode) {
    case ImageFitMode::fit:
      return "fit";
    case ImageFitMode::fill:
      return "fill";
    case ImageFitMode::stretch:
      return "stretch";
  }
  return "fill";
}

std::string_view rawValue(KeyComboStyle style) {
  switch (style) {
    case KeyComboStyle::skeuomorph:
      return "skeuomorph";
    case KeyComboStyle::flatLight:
      return "flatLight";
    case KeyComboStyle::flatDark:
      return "flatDark";
    case KeyComboStyle::outlineLight:
      return "outlineLight";
    case KeyComboStyle::outlineDark:
      return "outlineDark";
    case KeyComboStyle::filled:
      return "filled";
    case KeyComboStyle::glass:
      return "glass";
    case KeyComboStyle::highContrastLight:
      return "highContrastLight";
    case KeyComboStyle::highContrastDark:
      return "highContrastDark";
  }
  return "skeuomorph";
}

std::string_view rawValue(KeyComboKey::Modifier modifier) {
  return modifierText(modifier).raw;
}

std::optional<EditorAnnotationType> editorAnnotationTypeFromRawValue(std::string_view raw) {
  return fromRaw(kAllEditorAnnotationTypes, raw);
}

std::optional<ImageFitMode> imageFitModeFromRawValue(std::string_view raw) {
  return fromRaw(kAllImageFitModes, raw);
}

std::optional<KeyComboStyle> keyComboStyleFromRawValue(std::string_view raw) {
  return fromRaw(kAllKeyComboStyles, raw);
}

std::optional<KeyComboKey::Modifier> keyComboModifierFromRawValue(std::string_view raw) {
  return fromRaw(kAllKeyComboModifiers, raw);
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
  if (!(t >= startTime) || !(t < endTime)) return 0.0;
  double o = 1.0;
  if (fadeInDuration > 0 && t - startTime < fadeInDuration) o = smoothstep((t - startTime) / fadeInDuration);
  if (fadeOutDuration > 0 && endTime - t < fadeOutDuration) o *= smoothstep((endTime - t) / fadeOutDuration);
  return o;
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
