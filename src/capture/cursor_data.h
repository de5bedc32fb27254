#pragma once

// cursors.json and the cursor images of a recording: one record per saved cursor image,
// whose PNG lies in recording/cursors/<id>.png.

#include <string>
#include <string_view>
#include <vector>

#include "model/json_io.h"

namespace korvane {

inline constexpr std::string_view kCursorsFileName = "cursors.json";

// The hot spot in points, from the image's top-left corner.
struct CursorHotSpot {
  double x = 0;
  double y = 0;

  json::Json toJson() const;
  static CursorHotSpot fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const CursorHotSpot&, const CursorHotSpot&) = default;
};

// The image's size in points.
struct CursorStandardSize {
  double width = 0;
  double height = 0;

  json::Json toJson() const;
  static CursorStandardSize fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const CursorStandardSize&, const CursorStandardSize&) = default;
};

// One saved cursor image. Every key is required when reading.
struct CursorInfo {
  std::string id;  // the cursor's name; also the base name of its PNG file
  CursorHotSpot hotSpot;
  CursorStandardSize standardSize;
  bool systemCursor = true;

  json::Json toJson() const;
  static CursorInfo fromJson(const json::Json& value, const std::string& path);
  friend bool operator==(const CursorInfo&, const CursorInfo&) = default;
};

// The compact, key-sorted JSON array of cursors.json ("[]" when empty; whole numbers without
// a fraction part). Throws
// json::EncodeError on a non-finite number.
std::string encodeCursorInfos(const std::vector<CursorInfo>& infos);
// Throws json::DecodeError naming the key path.
std::vector<CursorInfo> decodeCursorInfos(std::string_view text);

// A cursor identifier that is safe as a file name: not empty, not "." or "..", and free
// of "/" and NUL.
bool isValidCursorId(std::string_view id);

}  // namespace korvane
