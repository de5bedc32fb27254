#pragma once

// Joins the audio files of a narration's chunks, in order, into one audio file: the first join
// is an equal-power crossfade of `crossfadeMS`; every later chunk follows `gapMS` of silence,
// into whose end it fades in over the crossfade. Only the first channel of each file is read;
// the output is one channel of 32-bit float samples in a WAV file at the chunks' sample rate.

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace korvane::narration {

// A failure to join: unreadable or mismatched chunks, or an output that cannot be written.
class ConcatenationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct NarrationConcatenator {
  // Writes the joined chunks to `output`, through a temporary file in the same folder, so that
  // a failure leaves neither a partial file nor a lost previous one. One chunk is copied byte
  // for byte. Negative lengths count as 0. Throws ConcatenationError: "no chunks to
  // concatenate" for an empty list, and for a chunk that cannot be read, a chunk whose sample
  // rate differs from the first's (joining it would play it at the wrong speed), or an output
  // that cannot be written. The chunk files are never changed.
  static void concatenate(const std::vector<std::filesystem::path>& chunks,
                          const std::filesystem::path& output, int gapMS, int crossfadeMS);

  // The first channel of an audio file as 32-bit floats, and its sample rate.
  struct Mono {
    std::vector<float> samples;
    int sampleRate = 0;
  };
  static Mono readMono(const std::filesystem::path& file);
};

}  // namespace korvane::narration
