#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "platform/media/yuv_picture.h"
#include "support/temp_dir.h"

namespace korvane::media {
namespace {

void fill(VideoFrame& frame, std::uint32_t bgra) {
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      std::uint8_t* p = frame.row(y) + 4 * x;
      for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(bgra >> (8 * c));
    }
}

// A picture with detail in both directions and every colour channel.
void paintGradient(VideoFrame& frame) {
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      std::uint8_t* p = frame.row(y) + 4 * x;
      p[0] = static_cast<std::uint8_t>(x * 255 / frame.width);
      p[1] = static_cast<std::uint8_t>(y * 255 / frame.height);
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) / 9.0));
      p[3] = 255;
    }
}

// Colours with their BT.709 limited-range values, at sizes that take the
// 16-pixel path, its tail, and an odd last column and row.
TEST(YuvPicture, ConvertsColoursToBt709LimitedRange) {
  struct Case {
    const char* name;
    std::uint32_t bgra;
    int y, u, v;
  };
  const Case cases[] = {
      {"black", 0xFF000000, 16, 128, 128},
      {"white", 0xFFFFFFFF, 235, 128, 128},
      {"grey", 0xFF808080, 126, 128, 128},
      {"red", 0xFFFF0000, 63, 102, 240},
      {"green", 0xFF00FF00, 173, 42, 26},
      {"blue", 0xFF0000FF, 32, 240, 118},
      {"half-covered red", 0x80800000, 40, 115, 184},  // premultiplied: red at half over black
  };
  const std::pair<int, int> sizes[] = {{34, 6}, {16, 2}, {7, 5}, {2, 2}};
  for (const auto& [width, height] : sizes) {
    VideoFrame frame;
    frame.allocate(width, height);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + "x" + std::to_string(height));
      fill(frame, c.bgra);
      YuvPicture yuv;
      convertBgraToYuv420(ImageView::of(frame), yuv);
      ASSERT_EQ(yuv.width, width);
      ASSERT_EQ(yuv.height, height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          ASSERT_NEAR(yuv.plane(0)[y * yuv.strides[0] + x], c.y, 1) << x << "," << y;
      for (int y = 0; y < (height + 1) / 2; ++y)
        for (int x = 0; x < (width + 1) / 2; ++x) {
          ASSERT_NEAR(yuv.plane(1)[y * yuv.strides[1] + x], c.u, 1) << x << "," << y;
          ASSERT_NEAR(yuv.plane(2)[y * yuv.strides[2] + x], c.v, 1) << x << "," << y;
        }
    }
  }
}

// Every implementation the processor has gives the same bytes as the one
// that converts a pixel at a time, over sizes that end in each one's tail.
TEST(YuvPicture, EveryKernelGivesTheSameBytes) {
  std::srand(47);
  const std::pair<int, int> sizes[] = {{1920, 6}, {70, 4}, {48, 3}, {34, 2}, {31, 5}};
  for (const auto& [width, height] : sizes) {
    VideoFrame frame;
    frame.allocate(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 4 * width; ++x) frame.row(y)[x] = static_cast<std::uint8_t>(std::rand());
    YuvPicture expected;
    detail::convertBgraToYuv420(ImageView::of(frame), expected, detail::YuvKernel::portable);
    for (const detail::YuvKernel kernel : {detail::YuvKernel::sse2, detail::YuvKernel::avx2}) {
      if (!detail::yuvKernelSupported(kernel)) continue;
      SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + " at " + std::to_string(width) +
                   "x" + std::to_string(height));
      YuvPicture yuv;
      detail::convertBgraToYuv420(ImageView::of(frame), yuv, kernel);
      ASSERT_EQ(yuv.pixels.size(), expected.pixels.size());
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        const int columns = plane == 0 ? width : (width + 1) / 2;
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < columns; ++x)
            ASSERT_EQ(yuv.plane(plane)[y * yuv.strides[plane] + x],
                      expected.plane(plane)[y * expected.strides[plane] + x])
                << "plane " << plane << " at " << x << "," << y;
      }
    }
  }
}

// A picture encoded from our conversion decodes to what the encoder's own
// conversion of the BGRA picture decodes to: the same colours, the same
// place for the chroma samples.
TEST(YuvPicture, EncodesLikeTheWritersOwnConversion) {
  test::TempDir dir;
  VideoFrame source;
  source.allocate(200, 120);
  paintGradient(source);
  YuvPicture yuv;
  convertBgraToYuv420(ImageView::of(source), yuv);

  const auto encode = [&](const std::filesystem::path& file, const ImageView& picture) {
    WriterSettings settings;
    VideoEncoding video;
    video.width = source.width;
    video.height = source.height;
    video.preset = "ultrafast";
    video.crf = 10;
    video.inputFormat = picture.format;
    settings.video = video;
    auto writer = MovieWriter::create(file, settings);
    ASSERT_TRUE(writer) << writer.error().message;
    ASSERT_TRUE(writer->appendVideo(picture, MediaTime{0, 600}));
    ASSERT_TRUE(writer->finish());
  };
  const auto decode = [](const std::filesystem::path& file) {
    VideoFrame frame;
    auto reader = VideoReader::open(file);
    EXPECT_TRUE(reader);
    if (reader) {
      Result<bool> read = reader->read(frame);
      EXPECT_TRUE(read && *read);
    }
    return frame;
  };
  encode(dir / "ours.mp4", yuv.view());
  encode(dir / "writer.mp4", ImageView::of(source));
  const VideoFrame ours = decode(dir / "ours.mp4");
  const VideoFrame theirs = decode(dir / "writer.mp4");
  ASSERT_EQ(ours.width, source.width);
  ASSERT_EQ(theirs.width, source.width);

  double differenceToSource = 0, differenceBetween = 0;
  int worst = 0;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int a = ours.row(y)[4 * x + c], b = theirs.row(y)[4 * x + c], s = source.row(y)[4 * x + c];
        differenceToSource += std::abs(a - s);
        differenceBetween += std::abs(a - b);
        worst = std::max(worst, std::abs(a - b));
      }
  const double samples = 3.0 * source.width * source.height;
  EXPECT_LT(differenceToSource / samples, 2.5);
  EXPECT_LT(differenceBetween / samples, 1.5);
  EXPECT_LT(worst, 24);
}

}  // namespace
}  // namespace korvane::media
