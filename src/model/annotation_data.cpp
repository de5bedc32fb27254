#include "model/annotation_data.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "model/annotation.h"

namespace korvane {

using json::Json;

namespace {

constexpr std::string_view kModifierPrefix = "mod:";
constexpr std::string_view kTextPrefix = "text:";

std::string encodeKey(const KeyComboKey& key) {
  if (auto modifier = key.modifierValue())
    return std::string(kModifierPrefix) + std::string(rawValue(*modifier));
  return std::string(kTextPrefix) + key.textValue().value_or(std::string());
}

// A key text that names no key gives nothing.
std::optional<KeyComboKey> decodeKey(std::string_view text) {
  if (text.starts_with(kModifierPrefix)) {
    if (auto modifier = keyComboModifierFromRawValue(text.substr(kModifierPrefix.size())))
      return KeyComboKey::modifier(*modifier);
    return std::nullopt;
  }
  if (text.starts_with(kTextPrefix)) return KeyComboKey::text(std::string(text.substr(kTextPrefix.size())));
  return std::nullopt;
}

}  // namespace

Json AnnotationData::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["type"] = type;
  out["startTime"] = startTime;
  out["endTime"] = endTime;
  out["parent"] = parent;
  out["x"] = x;
  out["y"] = y;
  out["width"] = width;
  out["height"] = height;
  out["text"] = text;
  out["fontSize"] = fontSize;
  out["fontWeight"] = fontWeight;
  out["textColorHex"] = textColorHex;
  out["textAlignment"] = textAlignment;
  out["textItalic"] = textItalic;
  out["showBorder"] = showBorder;
  out["borderColorHex"] = borderColorHex;
  out["borderWidth"] = borderWidth;
  out["strokeColorHex"] = strokeColorHex;
  out["strokeWidth"] = strokeWidth;
  out["fillColorHex"] = fillColorHex;
  out["rectangleCornerRadius"] = rectangleCornerRadius;
  out["arrowEndX"] = arrowEndX;
  out["arrowEndY"] = arrowEndY;
  out["blurRadius"] = blurRadius;
  out["spotlightDimColorHex"] = spotlightDimColorHex;
  out["spotlightCornerRadius"] = spotlightCornerRadius;
  out["fadeInDuration"] = fadeInDuration;
  out["fadeOutDuration"] = fadeOutDuration;
  out["lane"] = lane;
  out["keyComboKeys"] = keyComboKeys;
  out["keyComboStyle"] = keyComboStyle;
  out["keyComboKeyColorHex"] = keyComboKeyColorHex;
  out["keyComboModifierColorHex"] = keyComboModifierColorHex;
  out["keyComboTextColorHex"] = keyComboTextColorHex;
  out["keyComboBorderColorHex"] = keyComboBorderColorHex;
  out["imagePath"] = imagePath;
  out["imageFitMode"] = imageFitMode;
  out["imageCornerRadius"] = imageCornerRadius;
  out["imageShadowEnabled"] = imageShadowEnabled;
  out["imageShadowOpacity"] = imageShadowOpacity;
  out["imageShadowBlur"] = imageShadowBlur;
  out["kenBurnsStartScale"] = kenBurnsStartScale;
  out["kenBurnsEndScale"] = kenBurnsEndScale;
  out["kenBurnsStartFocusX"] = kenBurnsStartFocusX;
  out["kenBurnsStartFocusY"] = kenBurnsStartFocusY;
  out["kenBurnsEndFocusX"] = kenBurnsEndFocusX;
  out["kenBurnsEndFocusY"] = kenBurnsEndFocusY;
  return out;
}

AnnotationData AnnotationData::fromJson(const Json& value, const std::string& path) {
  json::ObjectReader r(value, path);
  AnnotationData d;
  d.id = r.required<std::string>("id");
  d.type = r.required<std::string>("type");
  d.startTime = r.required<double>("startTime");
  d.endTime = r.required<double>("endTime");
  r.readOrKeep("parent", d.parent);
  d.x = r.required<double>("x");
  d.y = r.required<double>("y");
  d.width = r.required<double>("width");
  d.height = r.required<double>("height");
  d.text = r.required<std::string>("text");
  d.fontSize = r.required<double>("fontSize");
  d.fontWeight = r.required<std::string>("fontWeight");
  d.textColorHex = r.required<std::string>("textColorHex");
  r.readOrKeep("textAlignment", d.textAlignment);
  r.readOrKeep("textItalic", d.textItalic);
  r.readOrKeep("showBorder", d.showBorder);
  r.readOrKeep("borderColorHex", d.borderColorHex);
  r.readOrKeep("borderWidth", d.borderWidth);
  d.strokeColorHex = r.required<std::string>("strokeColorHex");
  d.strokeWidth = r.required<double>("strokeWidth");
  d.fillColorHex = r.required<std::string>("fillColorHex");
  r.readOrKeep("rectangleCornerRadius", d.rectangleCornerRadius);
  d.arrowEndX = r.required<double>("arrowEndX");
  d.arrowEndY = r.required<double>("arrowEndY");
  r.readOrKeep("blurRadius", d.blurRadius);
  r.readOrKeep("spotlightDimColorHex", d.spotlightDimColorHex);
  r.readOrKeep("spotlightCornerRadius", d.spotlightCornerRadius);
  r.readOrKeep("fadeInDuration", d.fadeInDuration);
  r.readOrKeep("fadeOutDuration", d.fadeOutDuration);
  r.readOrKeep("lane", d.lane);
  r.readOrKeep("keyComboKeys", d.keyComboKeys);
  r.readOrKeep("keyComboStyle", d.keyComboStyle);
  r.readOrKeep("keyComboKeyColorHex", d.keyComboKeyColorHex);
  r.readOrKeep("keyComboModifierColorHex", d.keyComboModifierColorHex);
  r.readOrKeep("keyComboTextColorHex", d.keyComboTextColorHex);
  r.readOrKeep("keyComboBorderColorHex", d.keyComboBorderColorHex);
  r.readOrKeep("imagePath", d.imagePath);
  r.readOrKeep("imageFitMode", d.imageFitMode);
  r.readOrKeep("imageCornerRadius", d.imageCornerRadius);
  r.readOrKeep("imageShadowEnabled", d.imageShadowEnabled);
  r.readOrKeep("imageShadowOpacity", d.imageShadowOpacity);
  r.readOrKeep("imageShadowBlur", d.imageShadowBlur);
  r.readOrKeep("kenBurnsStartScale", d.kenBurnsStartScale);
  r.readOrKeep("kenBurnsEndScale", d.kenBurnsEndScale);
  r.readOrKeep("kenBurnsStartFocusX", d.kenBurnsStartFocusX);
  r.readOrKeep("kenBurnsStartFocusY", d.kenBurnsStartFocusY);
  r.readOrKeep("kenBurnsEndFocusX", d.kenBurnsEndFocusX);
  r.readOrKeep("kenBurnsEndFocusY", d.kenBurnsEndFocusY);
  return d;
}

AnnotationData AnnotationData::fromModel(const AnnotationModel& m) {
  AnnotationData d;
  d.id = m.id.toString();
  d.type = std::string(rawValue(m.type));
  d.startTime = m.startTime;
  d.endTime = m.endTime;
  d.parent = m.parent == LayerParent::video ? "video" : "canvas";
  d.x = m.x;
  d.y = m.y;
  d.width = m.width;
  d.height = m.height;
  d.text = m.text;
  d.fontSize = m.fontSize;
  d.fontWeight = m.fontWeight;
  d.textColorHex = m.textColorHex;
  d.textAlignment = m.textAlignment;
  d.textItalic = m.textItalic;
  d.showBorder = m.showBorder;
  d.borderColorHex = m.borderColorHex;
  d.borderWidth = m.borderWidth;
  d.strokeColorHex = m.strokeColorHex;
  d.strokeWidth = m.strokeWidth;
  d.fillColorHex = m.fillColorHex;
  d.rectangleCornerRadius = m.rectangleCornerRadius;
  d.arrowEndX = m.arrowEndX;
  d.arrowEndY = m.arrowEndY;
  d.blurRadius = m.blurRadius;
  d.spotlightDimColorHex = m.spotlightDimColorHex;
  d.spotlightCornerRadius = m.spotlightCornerRadius;
  d.fadeInDuration = m.fadeInDuration;
  d.fadeOutDuration = m.fadeOutDuration;
  d.lane = m.lane;
  d.keyComboKeys.clear();
  d.keyComboKeys.reserve(m.keyComboKeys.size());
  for (const auto& key : m.keyComboKeys) d.keyComboKeys.push_back(encodeKey(key));
  d.keyComboStyle = std::string(rawValue(m.keyComboStyle));
  d.keyComboKeyColorHex = m.keyComboKeyColorHex;
  d.keyComboModifierColorHex = m.keyComboModifierColorHex;
  d.keyComboTextColorHex = m.keyComboTextColorHex;
  d.keyComboBorderColorHex = m.keyComboBorderColorHex;
  d.imagePath = m.imagePath;
  d.imageFitMode = std::string(rawValue(m.imageFitMode));
  d.imageCornerRadius = m.imageCornerRadius;
  d.imageShadowEnabled = m.imageShadowEnabled;
  d.imageShadowOpacity = m.imageShadowOpacity;
  d.imageShadowBlur = m.imageShadowBlur;
  d.kenBurnsStartScale = m.kenBurnsStartScale;
  d.kenBurnsEndScale = m.kenBurnsEndScale;
  d.kenBurnsStartFocusX = m.kenBurnsStartFocusX;
  d.kenBurnsStartFocusY = m.kenBurnsStartFocusY;
  d.kenBurnsEndFocusX = m.kenBurnsEndFocusX;
  d.kenBurnsEndFocusY = m.kenBurnsEndFocusY;
  return d;
}

std::optional<AnnotationModel> AnnotationData::toModel() const {
  const auto annotationType = editorAnnotationTypeFromRawValue(type);
  if (!annotationType) return std::nullopt;

  AnnotationModel m(*annotationType, startTime, endTime,
                    parent == "video" ? LayerParent::video : LayerParent::canvas, x, y, width, height);
  m.text = text;
  m.fontSize = fontSize;
  m.fontWeight = fontWeight;
  m.textColorHex = textColorHex;
  m.textAlignment = textAlignment;
  m.textItalic = textItalic;
  m.showBorder = showBorder;
  m.borderColorHex = borderColorHex;
  m.borderWidth = borderWidth;
  m.strokeColorHex = strokeColorHex;
  m.strokeWidth = strokeWidth;
  m.fillColorHex = fillColorHex;
  m.rectangleCornerRadius = rectangleCornerRadius;
  m.arrowEndX = arrowEndX;
  m.arrowEndY = arrowEndY;
  m.blurRadius = blurRadius;
  m.spotlightDimColorHex = spotlightDimColorHex;
  m.spotlightCornerRadius = spotlightCornerRadius;
  m.fadeInDuration = fadeInDuration;
  m.fadeOutDuration = fadeOutDuration;
  // The timeline uses the lane as a row index: a file's negative or oversized
  // lane is brought into the range of rows the model can hold.
  m.lane = static_cast<int>(std::clamp<std::int64_t>(lane, 0, std::numeric_limits<int>::max()));
  m.imagePath = imagePath;
  m.imageCornerRadius = imageCornerRadius;
  m.imageShadowEnabled = imageShadowEnabled;
  m.imageShadowOpacity = imageShadowOpacity;
  m.imageShadowBlur = imageShadowBlur;
  m.kenBurnsStartScale = kenBurnsStartScale;
  m.kenBurnsEndScale = kenBurnsEndScale;
  m.kenBurnsStartFocusX = kenBurnsStartFocusX;
  m.kenBurnsStartFocusY = kenBurnsStartFocusY;
  m.kenBurnsEndFocusX = kenBurnsEndFocusX;
  m.kenBurnsEndFocusY = kenBurnsEndFocusY;

  std::vector<KeyComboKey> keys;
  for (const auto& keyText : keyComboKeys)
    if (auto key = decodeKey(keyText)) keys.push_back(std::move(*key));
  if (!keys.empty()) m.keyComboKeys = std::move(keys);

  if (auto style = keyComboStyleFromRawValue(keyComboStyle)) m.keyComboStyle = *style;
  if (!keyComboKeyColorHex.empty()) m.keyComboKeyColorHex = keyComboKeyColorHex;
  if (!keyComboModifierColorHex.empty()) m.keyComboModifierColorHex = keyComboModifierColorHex;
  if (!keyComboTextColorHex.empty()) m.keyComboTextColorHex = keyComboTextColorHex;
  if (!keyComboBorderColorHex.empty()) m.keyComboBorderColorHex = keyComboBorderColorHex;

  if (imageFitMode == "fit")
    m.imageFitMode = ImageFitMode::fit;
  else if (imageFitMode == "stretch")
    m.imageFitMode = ImageFitMode::stretch;
  else
    m.imageFitMode = ImageFitMode::fill;
  return m;
}

}  // namespace korvane
