#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/media/audio_format.h"
#include "platform/media/result.h"

namespace korvane::media {

// How the source's channels become the output's.
enum class ChannelMix {
  mix,           // mono goes to both channels at full level, stereo is averaged into mono
  firstChannel,  // every output channel carries the source's first channel alone
};

// Streams the first audio track of a file as interleaved PCM in a chosen
// format: float or 16-bit, mono or stereo, at any rate, its channels mixed as
// `mix` says.
// Sources at rates outside 1–768 kHz are refused, and each block holds at
// most 65 536 frames, whatever the source's frames or headers claim.
class AudioDecoder {
 public:
  static Result<AudioDecoder> open(const std::filesystem::path& path, AudioFormat format,
                                   ChannelMix mix = ChannelMix::mix);

  AudioDecoder(AudioDecoder&&) noexcept;
  AudioDecoder& operator=(AudioDecoder&&) noexcept;
  ~AudioDecoder();

  // Decodes the next block into `buffer` (replacing its content). Gives false
  // once the track and the resampler's tail have been delivered.
  Result<bool> read(AudioBuffer& buffer);

  // Moves to `seconds`; the next block starts at that time (sample-exact at
  // the output rate for formats that seek exactly, such as WAV and AAC in MP4).
  Status seek(double seconds);

  const AudioFormat& format() const;
  // The source track's own rate and channel count.
  int sourceSampleRate() const;
  int sourceChannels() const;
  // The file's length as its headers claim it (the track's when the file
  // does not say); nothing when neither tells. A claim, not a promise: the
  // decoded audio may end sooner.
  std::optional<MediaTime> duration() const;

 private:
  struct Impl;
  explicit AudioDecoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::media
