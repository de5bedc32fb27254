#include "platform/pulse/level_stream.h"

namespace korvane {

namespace {

PulseRecordStream::Options levelOptions(const std::optional<std::string>& deviceID, std::string server) {
  PulseRecordStream::Options options;
  options.server = std::move(server);
  options.source = deviceID;
  options.sampleRate = PulseLevelStream::kRate;
  options.channels = 1;
  options.peakDetect = true;
  options.streamName = "Input level";
  return options;
}

}  // namespace

PulseLevelStream::PulseLevelStream(const std::optional<std::string>& deviceID,
                                   std::shared_ptr<AudioSink> sink, std::string server)
    : sink_(std::move(sink)), stream_(levelOptions(deviceID, std::move(server))) {
  stream_.start([this](const float* peaks, std::int64_t frames, std::int64_t capturedNs) {
    if (!peaks || !sink_) return;
    sink_->writeAudioSample(
        CapturedAudio{std::span<const float>(peaks, static_cast<std::size_t>(frames)), kRate, 1, capturedNs});
  });
}

std::optional<std::string> PulseLevelStream::deviceID() const {
  return stream_.input() ? std::optional<std::string>(stream_.input()->id) : std::nullopt;
}

LevelStreamFactory PulseLevelStream::factory(std::string server) {
  return [server = std::move(server)](const std::optional<std::string>& deviceID,
                                      std::shared_ptr<AudioSink> sink) -> std::unique_ptr<LevelStream> {
    return std::make_unique<PulseLevelStream>(deviceID, std::move(sink), server);
  };
}

}  // namespace korvane
