#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/media/movie_writer.h"

namespace korvane::exporting {

// One movie export request; the caller fills every field.
struct ExportSettings {
  std::filesystem::path outputURL;  // the MP4 to write; an earlier file is replaced only on success
  std::int64_t width = 1920;        // output size in pixels, even
  std::int64_t height = 1080;
  std::int64_t frameRate = 30;        // output frames per second
  std::int64_t bitrate = 20'000'000;  // average video bits per second
  bool includeWebcam = true;
  bool includeCursor = true;
  bool includeMicAudio = true;
  // Width in points of the screen in the editor's preview when the export
  // began (0 when it had not laid out): the unit of lengths set against the
  // preview.
  double previewScreenWidth = 0.0;
};

// The x264 preset of exports, chosen by measurement (bench/export): at the
// export's bit rate (20 Mbit/s at 1080p) "superfast" is still sharp on
// screen content, encodes about a fifth faster than "veryfast" and needs
// less memory.
inline constexpr const char* kExportPreset = "superfast";

// The processors this process may run on.
int exportProcessorCount();
// Encoder threads of an export: x264 keeps frames per thread, so more than
// six cost memory (about 50 MB each at 1080p) for little speed.
int exportEncoderThreads();

// Audio of every export: AAC, 44.1 kHz stereo, 192 kbit/s.
inline constexpr int kExportSampleRate = 44100;
inline constexpr int kExportChannels = 2;
inline constexpr std::int64_t kExportAudioBitRate = 192000;

// Empty when the settings can be exported; else why not. Checks the frame
// rate (1…240), the sizes (even, 2…16384), the bit rate (1 kbit/s…1 Gbit/s)
// and that an output file is named.
std::optional<std::string> settingsProblem(const ExportSettings& settings);

// The writer's set-up for these (valid) settings: H.264 of the output size
// with a key frame at least every second, BT.709 tags, and AAC when
// `withAudio`.
media::WriterSettings writerSettings(const ExportSettings& settings, bool withAudio);

}  // namespace korvane::exporting
