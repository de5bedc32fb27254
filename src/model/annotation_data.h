#pragma once

// The stored form of one annotation (project.json and undo snapshots). Every
// enumeration, the identifier and the key list are plain texts here, so values
// of the right JSON type but outside the enumerations still read; the
// conversion to the model decides what to make of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/json_io.h"

namespace korvane {

struct AnnotationModel;

struct AnnotationData {
  // The 17 required keys have no default of their own; the optional ones
  // default to the initial values of a new annotation.
  std::string id;
  std::string type;
  double startTime = 0.0;
  double endTime = 0.0;
  std::string parent = "canvas";
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  std::string text;
  double fontSize = 0.0;
  std::string fontWeight;
  std::string textColorHex;
  std::string textAlignment = "center";
  bool textItalic = false;
  bool showBorder = false;
  std::string borderColorHex = "#FFFFFF";
  double borderWidth = 2.0;
  std::string strokeColorHex;
  double strokeWidth = 0.0;
  std::string fillColorHex;
  double rectangleCornerRadius = 0.0;
  double arrowEndX = 0.0;
  double arrowEndY = 0.0;
  double blurRadius = 1.0;
  std::string spotlightDimColorHex = "#000000A6";
  double spotlightCornerRadius = 4.0;
  double fadeInDuration = 0.0;
  double fadeOutDuration = 0.0;
  std::int64_t lane = 0;
  std::vector<std::string> keyComboKeys;  // "mod:<modifier>" or "text:<text>"
  std::string keyComboStyle = "skeuomorph";
  std::string keyComboKeyColorHex = "#2C2C2E";
  std::string keyComboModifierColorHex = "#1C1C1E";
  std::string keyComboTextColorHex = "#FFFFFF";
  std::string keyComboBorderColorHex = "#3A3A3C";
  std::string imagePath;
  std::string imageFitMode = "fill";
  double imageCornerRadius = 0.0;
  bool imageShadowEnabled = false;
  double imageShadowOpacity = 0.5;
  double imageShadowBlur = 16.0;
  double kenBurnsStartScale = 1.0;
  double kenBurnsEndScale = 1.0;
  double kenBurnsStartFocusX = 0.5;
  double kenBurnsStartFocusY = 0.5;
  double kenBurnsEndFocusX = 0.5;
  double kenBurnsEndFocusY = 0.5;

  // All 48 keys, whatever the type.
  json::Json toJson() const;
  // Throws json::DecodeError for a missing, null or ill-typed required key, or an
  // optional key of the wrong type.
  static AnnotationData fromJson(const json::Json& value, const std::string& path);

  // The stored form of a model.
  static AnnotationData fromModel(const AnnotationModel& model);
  // A new annotation (with a new identifier) from the stored form; nothing when
  // `type` names no annotation type. Unknown parents, styles, fit modes and key
  // texts fall back to the initial values.
  std::optional<AnnotationModel> toModel() const;

  friend bool operator==(const AnnotationData&, const AnnotationData&) = default;
};

}  // namespace korvane
