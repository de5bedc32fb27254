#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/enum_names.h"
#include "model/export_geometry.h"
#include "model/uuid.h"

namespace korvane {

// What an annotation draws. Raw values equal the case names.
enum class EditorAnnotationType {
  text,
  arrow,
  rectangle,
  circle,
  blur,
  spotlight,
  highlight,
  keyCombination,
  image
};

inline constexpr auto kEditorAnnotationTypeNames = enumNames<EditorAnnotationType>({
    {EditorAnnotationType::text, "text"},
    {EditorAnnotationType::arrow, "arrow"},
    {EditorAnnotationType::rectangle, "rectangle"},
    {EditorAnnotationType::circle, "circle"},
    {EditorAnnotationType::blur, "blur"},
    {EditorAnnotationType::spotlight, "spotlight"},
    {EditorAnnotationType::highlight, "highlight"},
    {EditorAnnotationType::keyCombination, "keyCombination"},
    {EditorAnnotationType::image, "image"},
});
inline constexpr auto kAllEditorAnnotationTypes = kEditorAnnotationTypeNames.values();

// How an image fills its box.
enum class ImageFitMode {
  fit,      // the whole image inside the box, aspect kept
  fill,     // the box covered, aspect kept, overflow cut off
  stretch,  // scaled to the box, aspect not kept
};

inline constexpr auto kImageFitModeNames = enumNames<ImageFitMode>({
    {ImageFitMode::fit, "fit"},
    {ImageFitMode::fill, "fill"},
    {ImageFitMode::stretch, "stretch"},
});
inline constexpr auto kAllImageFitModes = kImageFitModeNames.values();

// The look of key caps. Raw values equal the case names.
enum class KeyComboStyle {
  skeuomorph,
  flatLight,
  flatDark,
  outlineLight,
  outlineDark,
  filled,
  glass,
  highContrastLight,
  highContrastDark,
};

inline constexpr auto kKeyComboStyleNames = enumNames<KeyComboStyle>({
    {KeyComboStyle::skeuomorph, "skeuomorph"},
    {KeyComboStyle::flatLight, "flatLight"},
    {KeyComboStyle::flatDark, "flatDark"},
    {KeyComboStyle::outlineLight, "outlineLight"},
    {KeyComboStyle::outlineDark, "outlineDark"},
    {KeyComboStyle::filled, "filled"},
    {KeyComboStyle::glass, "glass"},
    {KeyComboStyle::highContrastLight, "highContrastLight"},
    {KeyComboStyle::highContrastDark, "highContrastDark"},
});
inline constexpr auto kAllKeyComboStyles = kKeyComboStyleNames.values();

// True for the styles that draw with the annotation's four key colours
// (skeuomorph and filled); the others use a fixed palette of their own.
bool usesCustomColors(KeyComboStyle style);

// One key of a key combination: a special key or a key shown by its cap text.
struct KeyComboKey {
  // Raw values equal the case names; `return` and `delete` are spelled with a
  // trailing underscore here only because they are C++ keywords.
  enum class Modifier {
    command,
    option,
    shift,
    control,
    fn,
    escape,
    tab,
    return_,
    delete_,
    space,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
  };

  static KeyComboKey modifier(Modifier m) { return KeyComboKey{m}; }
  static KeyComboKey text(std::string capText) { return KeyComboKey{std::move(capText)}; }

  bool isModifier() const { return std::holds_alternative<Modifier>(value); }
  // The modifier or the cap text; nothing when the key is of the other kind.
  std::optional<Modifier> modifierValue() const;
  std::optional<std::string> textValue() const;

  // "mod-" + the modifier's raw value, or "text-" + the cap text.
  std::string id() const;

  std::variant<Modifier, std::string> value;

  friend bool operator==(const KeyComboKey&, const KeyComboKey&) = default;
};

// A modifier's raw text, the symbol printed on its cap (UTF-8, "fn" for the
// function key) and the word shown where a text label is used ("esc", "up", …).
// The raw texts are those of the project file ("command" is the Super key, "option" Alt);
// the caps show the keys as a PC keyboard has them, with the keyboard symbols of Super,
// Alt and Ctrl.
struct KeyComboModifierText {
  KeyComboKey::Modifier value;
  std::string_view raw;
  std::string_view glyph;
  std::string_view label;
};

inline constexpr auto kKeyComboModifierTexts = enumTable<KeyComboModifierText>({
    {KeyComboKey::Modifier::command, "command", "\u2756", "super"},
    {KeyComboKey::Modifier::option, "option", "\u2387", "alt"},
    {KeyComboKey::Modifier::shift, "shift", "\u21E7", "shift"},
    {KeyComboKey::Modifier::control, "control", "\u2388", "ctrl"},
    {KeyComboKey::Modifier::fn, "fn", "fn", "fn"},
    {KeyComboKey::Modifier::escape, "escape", "\u238B", "esc"},
    {KeyComboKey::Modifier::tab, "tab", "\u21E5", "tab"},
    {KeyComboKey::Modifier::return_, "return", "\u23CE", "enter"},
    {KeyComboKey::Modifier::delete_, "delete", "\u232B", "backspace"},
    {KeyComboKey::Modifier::space, "space", "\u2423", "space"},
    {KeyComboKey::Modifier::arrowUp, "arrowUp", "\u2191", "up"},
    {KeyComboKey::Modifier::arrowDown, "arrowDown", "\u2193", "down"},
    {KeyComboKey::Modifier::arrowLeft, "arrowLeft", "\u2190", "left"},
    {KeyComboKey::Modifier::arrowRight, "arrowRight", "\u2192", "right"},
});
inline constexpr auto kAllKeyComboModifiers = kKeyComboModifierTexts.values();

inline std::string_view glyph(KeyComboKey::Modifier modifier) {
  return kKeyComboModifierTexts.entry(modifier).glyph;
}
inline std::string_view label(KeyComboKey::Modifier modifier) {
  return kKeyComboModifierTexts.entry(modifier).label;
}

// Raw text values, and the exact (case-sensitive) reverse lookups.
inline std::string_view rawValue(EditorAnnotationType type) {
  return kEditorAnnotationTypeNames.rawValue(type);
}
inline std::string_view rawValue(ImageFitMode mode) {
  return kImageFitModeNames.rawValue(mode);
}
inline std::string_view rawValue(KeyComboStyle style) {
  return kKeyComboStyleNames.rawValue(style);
}
inline std::string_view rawValue(KeyComboKey::Modifier modifier) {
  return kKeyComboModifierTexts.rawValue(modifier);
}
inline std::optional<EditorAnnotationType> editorAnnotationTypeFromRawValue(std::string_view raw) {
  return kEditorAnnotationTypeNames.fromRawValue(raw);
}
inline std::optional<ImageFitMode> imageFitModeFromRawValue(std::string_view raw) {
  return kImageFitModeNames.fromRawValue(raw);
}
inline std::optional<KeyComboStyle> keyComboStyleFromRawValue(std::string_view raw) {
  return kKeyComboStyleNames.fromRawValue(raw);
}
inline std::optional<KeyComboKey::Modifier> keyComboModifierFromRawValue(std::string_view raw) {
  return kKeyComboModifierTexts.fromRawValue(raw);
}

// Image zoom and focus point (fractions of the image) at one instant.
struct KenBurnsTransform {
  double scale = 1.0;
  double focusX = 0.5;
  double focusY = 0.5;

  friend bool operator==(const KenBurnsTransform&, const KenBurnsTransform&) = default;
};

// An overlay drawn on the video for a span of the timeline. Times are seconds
// on the recording's timeline (visible while startTime <= t < endTime);
// geometry is in fractions of the frame of the `parent` layer, x to the right
// and y downwards from the top-left corner; colours are "#RRGGBB[AA]" texts.
// Every field is kept whatever the type, so changing the type or pasting
// properties never loses values.
struct AnnotationModel {
  // An annotation of type text at 0…0 on the canvas with an empty frame.
  AnnotationModel() = default;
  // A new annotation with a fresh id and the initial values of its type: a
  // highlight is filled with "#FFCC0066", an arrow points right (end offset 0.15, 0).
  AnnotationModel(EditorAnnotationType type, double startTime, double endTime, LayerParent parent, double x,
                  double y, double width, double height);

  Uuid id = Uuid::generate();
  EditorAnnotationType type = EditorAnnotationType::text;
  double startTime = 0.0;
  double endTime = 0.0;
  LayerParent parent = LayerParent::canvas;
  double x = 0.0;  // left edge of the box; for an arrow, its start point
  double y = 0.0;  // top edge of the box; for an arrow, its start point
  double width = 0.0;
  double height = 0.0;

  // Text.
  std::string text = "Text";
  double fontSize = 32;             // points for a frame 800 points high
  std::string fontWeight = "bold";  // "bold", anything else is regular
  std::string textColorHex = "#FFFFFF";
  std::string textAlignment = "center";  // "left" or "right", anything else centres
  bool textItalic = false;
  bool showBorder = false;
  std::string borderColorHex = "#FFFFFF";
  double borderWidth = 2;

  // Arrow, rectangle, circle, highlight.
  std::string strokeColorHex = "#FF3B30";
  double strokeWidth = 3;
  std::string fillColorHex = "#00000000";
  double rectangleCornerRadius = 0;
  double arrowEndX = 0;  // end point offset from (x, y), fraction of the frame width
  double arrowEndY = 0;  // fraction of the frame height, downwards

  int lane = 0;  // row of the annotation lane, never negative
  double fadeInDuration = 0;
  double fadeOutDuration = 0;

  // Blur and spotlight.
  double blurRadius = 1;
  std::string spotlightDimColorHex = "#000000A6";
  double spotlightCornerRadius = 4;

  // Key combination.
  std::vector<KeyComboKey> keyComboKeys = {KeyComboKey::modifier(KeyComboKey::Modifier::command),
                                           KeyComboKey::text("K")};
  KeyComboStyle keyComboStyle = KeyComboStyle::skeuomorph;
  std::string keyComboKeyColorHex = "#2C2C2E";
  std::string keyComboModifierColorHex = "#1C1C1E";
  std::string keyComboTextColorHex = "#FFFFFF";
  std::string keyComboBorderColorHex = "#3A3A3C";

  // Image.
  std::string imagePath;  // empty while no image is chosen
  ImageFitMode imageFitMode = ImageFitMode::fill;
  double imageCornerRadius = 0;
  bool imageShadowEnabled = false;
  double imageShadowOpacity = 0.5;
  double imageShadowBlur = 16;
  double kenBurnsStartScale = 1;
  double kenBurnsEndScale = 1;
  double kenBurnsStartFocusX = 0.5;
  double kenBurnsStartFocusY = 0.5;
  double kenBurnsEndFocusX = 0.5;
  double kenBurnsEndFocusY = 0.5;

  // Opacity factor 0…1 at timeline time t: 0 outside the span, smoothstep
  // fade-in and fade-out (multiplied where they overlap); a fade of 0 or less
  // is no fade.
  double opacity(double t) const;

  // Image zoom and focus at time t, moving along a smoothstep curve from the
  // start values at startTime to the end values at endTime; held at the ends
  // outside the span.
  KenBurnsTransform kenBurnsTransform(double t) const;

  // Copies the look of `source` (everything but id, type, times, parent, frame
  // and lane) into this annotation. Checks nothing.
  void applyProperties(const AnnotationModel& source);

  friend bool operator==(const AnnotationModel&, const AnnotationModel&) = default;
};

}  // namespace korvane
