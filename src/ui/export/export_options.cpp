#include "ui/export/export_options.h"

#include <cmath>
#include <cstdlib>

namespace korvane::ui {

const std::vector<ExportFormat>& exportFormats() {
  static const std::vector<ExportFormat> formats = {
      {"MP4", "MP4 (H.264)", ".mp4"},
      {"GIF", "GIF", ".gif"},
      {"FCPXML", "Final Cut Pro XML", ".fcpxml"},
  };
  return formats;
}

const ExportFormat& exportFormat(const std::string& tag) {
  for (const ExportFormat& format : exportFormats())
    if (format.tag == tag) return format;
  return exportFormats().front();
}

std::vector<ExportResolution> resolutionOptions(double aspectRatio) {
  if (!(aspectRatio > 0.0) || !std::isfinite(aspectRatio)) aspectRatio = 16.0 / 9.0;
  const std::pair<const char*, std::int64_t> heights[] = {
      {"720p", 720}, {"1080p", 1080}, {"1440p", 1440}, {"4K", 2160}};
  std::vector<ExportResolution> rows;
  for (const auto& [name, height] : heights) {
    const auto width =
        static_cast<std::int64_t>(2.0 * std::round(static_cast<double>(height) * aspectRatio / 2.0));
    rows.push_back({name, std::max<std::int64_t>(width, 2), height});
  }
  return rows;
}

std::optional<ExportResolution> findResolution(const std::vector<ExportResolution>& rows,
                                               const std::string& name) {
  for (const ExportResolution& row : rows)
    if (row.name == name) return row;
  return std::nullopt;
}

std::vector<std::int64_t> frameRates(const std::string& format) {
  if (format == "GIF") return {10, 15, 20, 30};
  return {30, 60};
}

std::int64_t snappedFrameRate(const std::string& format, std::int64_t fps) {
  const std::vector<std::int64_t> rates = frameRates(format);
  std::int64_t best = rates.front();
  for (std::int64_t rate : rates) {
    if (rate == fps) return fps;
    if (std::llabs(rate - fps) < std::llabs(best - fps)) best = rate;
  }
  return best;
}

std::string proposedFileName(const std::string& projectName, const std::string& format) {
  std::string base = projectName;
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base + exportFormat(format).extension;
}

}  // namespace korvane::ui
