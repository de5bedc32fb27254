#pragma once

// FCPXMLExporter: writes an edited recording as a Final Cut Pro XML 1.11
// interchange document. Nothing is rendered and no media is copied: the
// document points at the project's media files and lays them out on one
// sequence, and it carries the editor's decisions as comments (zoom, trim),
// titles (text annotations) and markers (speed, camera positions, gains).
//
// Layout of the sequence: the screen movie is the one clip of the spine;
// webcam (lane 1), microphone (lane -1), system audio (lane -2), background
// music (lane -3) and the titles (lane 2) are connected to it, so that they
// play beside it, and the markers are the screen clip's own. Every asset
// names its file in a `media-rep` child; the titles refer to one declared
// title effect. These clips start at 0 and last the whole recording. Each
// music region is a connected clip too, on a lane of its own below the
// others (-3, -4, … or from -4 on beside a background-music file): placed
// at the region's start, reading its file from the region's clip start for
// the region's length, at the region's volume; its file is an asset of its
// own, one per file. Fades and ducking are not written.
//
// Times are written as frame counts over the frame rate ("370/30s" for
// 12.345 s at 30 frames per second, truncated). Text from the project is
// escaped by the XML writer; characters that XML 1.0 does not allow are left
// out, and line breaks inside attribute values are written as character
// references so that they survive reading.
//
// The document is written through a temporary file that replaces the
// destination only once it is complete: a failed write leaves an earlier
// file as it was.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "export/export_error.h"
#include "render/render_state.h"

namespace korvane::exporting {

struct FCPXMLSettings {
  std::filesystem::path outputURL;
  std::int64_t width = 1920;
  std::int64_t height = 1080;
  std::int64_t frameRate = 30;  // frames per second, above 0
};

class FCPXMLExporter {
 public:
  FCPXMLExporter(std::shared_ptr<const render::RenderState> state, std::string projectName);

  // Writes the document; nothing on success, else why not. Without a screen
  // movie nothing is written ("No video to export"); a failed write passes
  // on the file system's description.
  std::optional<ExportError> exportDocument(const FCPXMLSettings& settings) const;

  // The document's text (UTF-8).
  std::string document(const FCPXMLSettings& settings) const;

 private:
  std::shared_ptr<const render::RenderState> state_;
  std::string projectName_;
};

namespace fcpxml {

// The notations of the document, exposed for tests.
// Frame count of a time: seconds × rate, truncated (0 for what is not a
// finite number; kept within the 64-bit range).
std::int64_t frameCount(double seconds, std::int64_t frameRate);
// "N/Rs".
std::string timeValue(double seconds, std::int64_t frameRate);
// 20·log10(v) with "%.2f" and "dB"; -60 for 0 and below.
std::string decibels(double volume);
// The shortest decimal that reads back as the same number, ".0" on whole
// numbers ("2.0", "1.5").
std::string shortestDecimal(double value);
// "Mute", "0 dB" or "%+.1f dB".
std::string gainLabel(double gain);
// "2x" for whole speeds, else "%.1fx".
std::string speedLabel(double speed);
// The text with every character that XML 1.0 does not allow left out.
std::string xmlText(const std::string& text);

}  // namespace fcpxml

}  // namespace korvane::exporting
