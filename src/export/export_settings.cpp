#include "export/export_settings.h"

namespace korvane::exporting {

std::optional<std::string> settingsProblem(const ExportSettings& settings) {
  const auto validSide = [](std::int64_t side) { return side >= 2 && side <= 16384 && side % 2 == 0; };
  if (settings.frameRate < 1 || settings.frameRate > 240)
    return "frame rate " + std::to_string(settings.frameRate);
  if (!validSide(settings.width) || !validSide(settings.height))
    return "size " + std::to_string(settings.width) + "x" + std::to_string(settings.height);
  if (settings.bitrate < 1000 || settings.bitrate > 1'000'000'000)
    return "bit rate " + std::to_string(settings.bitrate);
  if (settings.outputURL.empty() || settings.outputURL.filename().empty()) return "no output file";
  return std::nullopt;
}

media::WriterSettings writerSettings(const ExportSettings& settings, bool withAudio) {
  media::WriterSettings writer;
  writer.container = media::Container::mp4;
  media::VideoEncoding video;
  video.width = static_cast<int>(settings.width);
  video.height = static_cast<int>(settings.height);
  video.frameRate = static_cast<int>(settings.frameRate);
  // Frame n lies at n / frame rate: the frame rate is the track's timescale.
  video.timescale = static_cast<std::int32_t>(settings.frameRate);
  video.bitRate = settings.bitrate;
  video.keyframeInterval = static_cast<int>(settings.frameRate);
  video.preset = kExportPreset;
  writer.video = video;
  if (withAudio) writer.audio = media::AudioEncoding{kExportSampleRate, kExportChannels, kExportAudioBitRate};
  return writer;
}

}  // namespace korvane::exporting
