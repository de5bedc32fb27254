// A media file as the editor opens it: its headers, its audio decoded for the
// waveform and the loudness curve, and its first pictures.

#include <cstddef>
#include <cstdint>

#include "analysis/auto_duck_rms.h"
#include "analysis/waveform_data.h"
#include "fuzz/fuzz_media_file.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::filesystem::path file = fuzz::writeInput(data, size, ".mov");
  // The file is rewritten faster than its modification time moves.
  media::detail::forgetKnownFiles();
  (void)media::probe(file);
  (void)WaveformData::extract(file, 100);
  (void)AutoDuckEngine::computeRMS(file);
  if (auto decoder = media::AudioDecoder::open(file, {44100, 2, media::SampleFormat::int16})) {
    media::AudioBuffer buffer;
    for (int block = 0; block < 64; ++block) {
      const media::Result<bool> more = decoder->read(buffer);
      if (!more || !*more) break;
    }
  }
  if (auto reader = media::VideoReader::open(file)) {
    media::VideoFrame frame;
    for (int picture = 0; picture < 8; ++picture) {
      const media::Result<bool> more = reader->read(frame);
      if (!more || !*more) break;
    }
  }
  return 0;
}
