#include "tts/audio_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/media/audio_decoder.h"

namespace korvane::tts {

AudioReadError AudioReadError::couldNotOpen(const std::string& why) {
  return AudioReadError(Kind::couldNotOpen, "couldn't open audio: " + why);
}
AudioReadError AudioReadError::conversionFailed(const std::string& why) {
  return AudioReadError(Kind::conversionFailed, "audio conversion failed: " + why);
}
AudioReadError AudioReadError::converterInitFailed() {
  return AudioReadError(Kind::converterInitFailed, "couldn't initialize audio converter");
}

std::vector<float> AudioReader::read(const std::filesystem::path& file, double targetSampleRate,
                                     double maxSeconds) {
  // The media layer converts to whole rates from 1 to 384 kHz.
  if (!(targetSampleRate >= 1000 && targetSampleRate <= 384000) ||
      targetSampleRate != std::floor(targetSampleRate))
    throw AudioReadError::converterInitFailed();
  const double limit = std::floor(targetSampleRate * maxSeconds);
  if (!std::isfinite(limit) || limit >= 4294967296.0)
    throw AudioReadError::couldNotOpen("the length to read is out of range");
  const std::size_t wanted = limit > 0 ? static_cast<std::size_t>(limit) : 0;

  media::AudioFormat format;
  format.sampleRate = static_cast<int>(targetSampleRate);
  format.channels = 1;
  format.sampleFormat = media::SampleFormat::float32;
  auto decoder = media::AudioDecoder::open(file, format, media::ChannelMix::firstChannel);
  if (!decoder) throw AudioReadError::couldNotOpen(decoder.error().message);

  std::vector<float> samples;
  media::AudioBuffer block;
  // Decoding stops as soon as enough samples are in: the rest of the file is never read.
  while (samples.size() < wanted) {
    auto more = decoder->read(block);
    if (!more) throw AudioReadError::conversionFailed(more.error().message);
    if (!*more) break;
    const std::size_t take = std::min(block.float32.size(), wanted - samples.size());
    samples.insert(samples.end(), block.float32.begin(),
                   block.float32.begin() + static_cast<std::ptrdiff_t>(take));
  }
  return samples;
}

}  // namespace korvane::tts
