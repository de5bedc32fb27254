#include "export/export_settings.h"

#include <sched.h>

#include <algorithm>
#include <thread>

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

int exportProcessorCount() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  return std::max(cores, 1);
}

int exportEncoderThreads() {
  return std::clamp(exportProcessorCount(), 1, 6);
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
  video.threads = exportEncoderThreads();
  // The frame pipeline hands the encoder its own pixel format.
  video.inputFormat = media::ImageView::Format::yuv420p;
  writer.video = video;
  if (withAudio) writer.audio = media::AudioEncoding{kExportSampleRate, kExportChannels, kExportAudioBitRate};
  return writer;
}

}  // namespace korvane::exporting
