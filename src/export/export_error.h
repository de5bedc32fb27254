#pragma once

#include <string>

namespace korvane::exporting {

// Why an export failed. `writeFailed` and `noVideo` are the export's own
// failures; `platform` passes on the error of a load or creation of the media
// layer unchanged (its message is its whole description).
struct ExportError {
  enum class Kind { writeFailed, noVideo, platform };
  Kind kind = Kind::writeFailed;
  std::string message;  // writeFailed: what failed; platform: the media layer's error

  static ExportError writeFailed(std::string text) { return {Kind::writeFailed, std::move(text)}; }
  static ExportError noVideo() { return {Kind::noVideo, {}}; }
  static ExportError platform(std::string text) { return {Kind::platform, std::move(text)}; }

  // The text shown to the user.
  std::string description() const {
    switch (kind) {
      case Kind::writeFailed:
        return "Export failed: " + message;
      case Kind::noVideo:
        return "No video to export";
      case Kind::platform:
      default:
        return message;
    }
  }

  friend bool operator==(const ExportError&, const ExportError&) = default;
};

}  // namespace korvane::exporting
