#pragma once

// The choices the export dialog offers: formats, output sizes, frame rates,
// and the file name it proposes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::ui {

struct ExportFormat {
  std::string tag;        // "MP4", "GIF", "FCPXML"
  std::string label;      // shown in the picker
  std::string extension;  // ".mp4", ".gif", ".fcpxml"
};

// In picker order.
const std::vector<ExportFormat>& exportFormats();
// The entry of a tag; MP4 for any other text.
const ExportFormat& exportFormat(const std::string& tag);

struct ExportResolution {
  std::string name;  // "720p", "1080p", "1440p", "4K"
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The sizes offered for a project of `aspectRatio` (width ÷ height): heights
// 720, 1080, 1440 and 2160, each with the even width nearest to height ×
// aspect ratio (1280, 1920, 2560 and 3840 for 16:9). A ratio that is not a
// positive number counts as 16:9.
std::vector<ExportResolution> resolutionOptions(double aspectRatio);
// The first row named `name`; nothing when none is.
std::optional<ExportResolution> findResolution(const std::vector<ExportResolution>& rows,
                                               const std::string& name);

// Frame rates offered for a format: 10, 15, 20 and 30 for GIF, else 30 and 60.
std::vector<std::int64_t> frameRates(const std::string& format);
// `fps` when the format offers it, else the nearest offered rate (the lower
// one of two as near).
std::int64_t snappedFrameRate(const std::string& format, std::int64_t fps);

// The project's name without the text from its last dot, and the format's
// extension ("Demo.take2" gives "Demo.mp4").
std::string proposedFileName(const std::string& projectName, const std::string& format);

}  // namespace korvane::ui
