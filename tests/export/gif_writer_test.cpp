// The GIF writer's own mapping onto the palette against FFmpeg's paletteuse
// (the ffmpeg tool, with the same palette, dithering and changed-rectangle
// mode) on frames that move, change in a small spot only and repeat.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "export/gif_writer.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ex::GifDither;
using ex::GifFileWriter;
using ex::GifPaletteBuilder;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kFrames = 6;

// Smooth gradients (which dithering is for), a square that moves and, in
// frame 3, one changed spot; frame 5 repeats frame 4.
media::VideoFrame makeFrame(int n) {
  const int k = n == 5 ? 4 : n;
  media::VideoFrame frame;
  frame.allocate(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = frame.row(y) + static_cast<std::ptrdiff_t>(x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) / 9.0));
      p[3] = 255;
      const int left = 10 + 12 * std::min(k, 2);
      if (x >= left && x < left + 20 && y >= 20 && y < 40) {
        p[0] = 30;
        p[1] = static_cast<std::uint8_t>(90 + x);
        p[2] = 220;
      }
      if (k >= 3 && x == 70 && y == 50) p[1] = 0;
      if (k >= 4 && x >= 60 && x < 64 && y >= 5 && y < 8) p[2] = 10;
    }
  return frame;
}

std::string decodeToBgra(const std::string& input) {
  return capture("ffmpeg -v error " + input + " -vsync passthrough -f rawvideo -pix_fmt bgra -");
}

TEST(GifWriter, MapsAsPaletteuseDoesWithEachDithering) {
  std::vector<media::VideoFrame> frames;
  for (int n = 0; n < kFrames; ++n) frames.push_back(makeFrame(n));
  auto builder = GifPaletteBuilder::create(kWidth, kHeight);
  ASSERT_TRUE(builder.ok());
  for (const media::VideoFrame& frame : frames)
    ASSERT_TRUE((*builder)->add(media::ImageView::of(frame)).ok());
  auto palette = (*builder)->finish();
  ASSERT_TRUE(palette.ok());

  TempDir dir;
  const fs::path raw = dir / "frames.bgra";
  const fs::path paletteRaw = dir / "palette.bgra";
  {
    FILE* file = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (const media::VideoFrame& frame : frames)
      for (int y = 0; y < kHeight; ++y) std::fwrite(frame.row(y), 4, kWidth, file);
    std::fclose(file);
    file = std::fopen(paletteRaw.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(palette->data(), 4, palette->size(), file);
    std::fclose(file);
  }

  const struct {
    GifDither dither;
    const char* option;
  } cases[] = {{GifDither::none, "none"},
               {GifDither::bayer, "bayer:bayer_scale=3"},
               {GifDither::diffusion, "sierra2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const fs::path gif = dir / (std::string("ours-") + c.option[0] + ".gif");
    GifFileWriter::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.dither = c.dither;
    auto writer = GifFileWriter::create(gif, *palette, options);
    ASSERT_TRUE(writer.ok());
    for (const media::VideoFrame& frame : frames)
      ASSERT_TRUE((*writer)->append(media::ImageView::of(frame), 10).ok());
    ASSERT_TRUE((*writer)->finish().ok());
    EXPECT_EQ((*writer)->frameCount(), kFrames);

    const std::string ours = decodeToBgra("-i '" + gif.string() + "'");
    const std::string theirs = decodeToBgra(
        "-f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
        " -r 10 -i '" + raw.string() + "' -f rawvideo -pix_fmt bgra -s 16x16 -i '" + paletteRaw.string() +
        "' -lavfi '[0:v][1:v]paletteuse=diff_mode=rectangle:dither=" + c.option + "'");
    const std::size_t frameBytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
    ASSERT_EQ(ours.size(), frameBytes * kFrames);
    ASSERT_EQ(theirs.size(), frameBytes * kFrames);
    // The nearest of two colours at the same distance may differ (paletteuse
    // searches a tree), and error diffusion carries that on along the rows;
    // the pictures are as close to the frames.
    const bool diffused = c.dither == GifDither::diffusion;
    const auto squaredError = [&](const std::string& gifFrames, int n) {
      double sum = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const double d =
                static_cast<unsigned char>(gifFrames[n * frameBytes + (y * kWidth + x) * 4 + ch]) -
                static_cast<double>(frames[n].row(y)[x * 4 + ch]);
            sum += d * d;
          }
      return sum;
    };
    for (int n = 0; n < kFrames; ++n) {
      int same = 0;
      for (std::size_t i = 0; i < frameBytes; i += 4)
        same += std::memcmp(ours.data() + n * frameBytes + i, theirs.data() + n * frameBytes + i, 3) == 0;
      EXPECT_GE(same, kWidth * kHeight * (diffused ? 95 : 99) / 100) << "frame " << n;
      EXPECT_LE(squaredError(ours, n), squaredError(theirs, n) * 1.02) << "frame " << n;
    }
    // A frame that repeats the one before is mapped the same (nothing flickers).
    EXPECT_EQ(ours.compare(5 * frameBytes, frameBytes, ours, 4 * frameBytes, frameBytes), 0);
  }
}

}  // namespace
}  // namespace korvane::test
