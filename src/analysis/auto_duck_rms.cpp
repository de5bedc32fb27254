#include "analysis/auto_duck_rms.h"

#include "platform/media/audio_decoder.h"
#include "platform/media/media_info.h"

namespace korvane::AutoDuckEngine {

std::vector<float> computeRMS(const std::filesystem::path& audioFile) {
  const media::Result<media::MediaInfo> info = media::probe(audioFile);
  if (!info || !info->hasAudio() || !info->duration) return {};
  const std::size_t length = curveLength(info->duration->value, info->duration->timescale);
  if (length == 0) return {};

  media::Result<media::AudioDecoder> decoder =
      media::AudioDecoder::open(audioFile, {kSampleRate, 1, media::SampleFormat::float32});
  if (!decoder) return {};
  LoudnessCurveBuilder builder(length);
  media::AudioBuffer buffer;
  for (;;) {
    const media::Result<bool> more = decoder->read(buffer);
    if (!more || !*more) break;  // a failing decode keeps what it has read
    builder.add(buffer.float32);
  }
  return builder.finish();
}

}  // namespace korvane::AutoDuckEngine
