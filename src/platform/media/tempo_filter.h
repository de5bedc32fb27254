#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/media/result.h"

namespace korvane::media {

// Plays interleaved float stereo faster or slower while keeping its pitch
// (FFmpeg's atempo, chained so that each stage stays within 0.5…2, which
// covers 0.25× and 4×). Feed blocks with push(), take what is ready with
// pull(), and call finish() after the last block to get the tail. The
// output is about input ÷ speed frames long; callers that need an exact
// length pad or cut it.
class TempoFilter {
 public:
  // `speed` > 0 and finite; `sampleRate` 1…768000.
  static Result<TempoFilter> create(double speed, int sampleRate);

  TempoFilter(TempoFilter&&) noexcept;
  TempoFilter& operator=(TempoFilter&&) noexcept;
  ~TempoFilter();

  Status push(std::span<const float> interleavedStereo);
  Status finish();
  // Appends every ready frame to `out` (interleaved stereo).
  Status pull(std::vector<float>& out);

 private:
  struct Impl;
  explicit TempoFilter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::media
