#pragma once

// Animated GIF files from opaque BGRA frames of one size, in two steps:
// GifPaletteBuilder gathers the colours of sample frames into one palette of
// 255 colours (and one transparent entry), and GifFileWriter maps every
// frame onto that palette with dithering and writes it with its own
// delay. One palette for the whole file keeps still parts of the picture the
// same from frame to frame, so that each frame stores only the rectangle
// that changed, with unchanged pixels in it transparent.
//
// The palette is FFmpeg's (palettegen of libavfilter), and so are the
// encoding and the file (the GIF encoder and muxer); the file loops as
// asked. The mapping onto the palette is the writer's own: the nearest
// colour, with the dithering of paletteuse, redone only in the rectangle
// that changed from the frame before; it remembers its answers in a table of
// fixed size, so that its memory stays the same however long the GIF.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/media/result.h"
#include "platform/media/video_frame.h"

namespace korvane::exporting {

// 256 entries, 0xAARRGGBB; the last one is transparent.
using GifPalette = std::array<std::uint32_t, 256>;

class GifPaletteBuilder {
 public:
  static media::Result<std::unique_ptr<GifPaletteBuilder>> create(int width, int height);
  ~GifPaletteBuilder();

  // A sample frame of the builder's size.
  media::Status add(const media::ImageView& bgra);
  // The palette of every sample added.
  media::Result<GifPalette> finish();

 private:
  struct Impl;
  explicit GifPaletteBuilder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

enum class GifDither {
  bayer,      // ordered: a still area looks the same in every frame
  diffusion,  // error diffusion (two-row Sierra: its error spread over ten neighbours gives finer, smaller
              // pictures than the three of Sierra Lite); redone only where a frame changed, so a still area
              // stays the same too
  none,
};

class GifFileWriter {
 public:
  struct Options {
    int width = 0;
    int height = 0;
    // 0 loops without end; n plays n + 1 times; -1 plays once.
    int loopCount = 0;
    GifDither dither = GifDither::bayer;
  };

  static media::Result<std::unique_ptr<GifFileWriter>> create(const std::filesystem::path& file,
                                                              const GifPalette& palette,
                                                              const Options& options);
  // Closes the file; without finish() it is incomplete.
  ~GifFileWriter();

  // Adds a frame of the writer's size, shown for `delayCentiseconds`.
  media::Status append(const media::ImageView& bgra, int delayCentiseconds);
  // Writes the rest and completes the file. The last frame shows for its
  // own delay, or for `lastFrameDelay` centiseconds when given.
  media::Status finish(std::optional<int> lastFrameDelay = std::nullopt);

  int frameCount() const;

 private:
  struct Impl;
  explicit GifFileWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The delay in centiseconds of a picture shown for `frames` output frames
// from frame `index` on, at `frameRate` frames per second, rounded so that
// the delays add up to the frames' times:
// round((i + n) · 100 / rate) − round(i · 100 / rate).
int gifFrameDelay(std::int64_t index, std::int64_t frameRate, std::int64_t frames = 1);

}  // namespace korvane::exporting
