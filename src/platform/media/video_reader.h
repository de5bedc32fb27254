#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/media/result.h"
#include "platform/media/video_frame.h"

namespace korvane::media {

namespace detail {
class VideoStreamDecoder;
class BgraConverter;
}  // namespace detail

// Reads the first video track of a file from start to end as BGRA frames,
// in presentation order and with their exact presentation times (times are
// not shifted: a first frame at 0.5 s comes out at 0.5 s).
class VideoReader {
 public:
  struct Options {
    // Output size; 0 keeps the coded size. Scaling happens in the same pass
    // as the colour conversion.
    int width = 0;
    int height = 0;
    // Threads that decode, and that convert a picture; 0: as many as the machine has.
    int threads = 0;
    // Resized bicubic (sharper) instead of by area (smoother).
    bool sharpScaling = false;
  };

  static Result<VideoReader> open(const std::filesystem::path& path, Options options);
  static Result<VideoReader> open(const std::filesystem::path& path) { return open(path, Options{}); }

  VideoReader(VideoReader&&) noexcept;
  VideoReader& operator=(VideoReader&&) noexcept;
  ~VideoReader();

  // Decodes the next frame into `frame`, reusing its buffer when the size
  // stays the same. Gives false at the end of the track.
  Result<bool> read(VideoFrame& frame);
  // As read(), but the picture is converted (the costly part when scaling)
  // only when `wanted` says yes to its time; else only `frame.time` is set.
  Result<bool> readIf(VideoFrame& frame, const std::function<bool(MediaTime)>& wanted);

  int codedWidth() const;
  int codedHeight() const;
  // Clockwise rotation (0, 90, 180, 270) that shows the pictures upright.
  int rotation() const;
  // The timescale of the frames' times.
  std::int32_t timescale() const;

 private:
  VideoReader() = default;
  std::unique_ptr<detail::VideoStreamDecoder> decoder_;
  std::unique_ptr<detail::BgraConverter> converter_;
  Options options_;
};

}  // namespace korvane::media
