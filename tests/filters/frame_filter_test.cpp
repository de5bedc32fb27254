// The background filters mixed straight into YUV 4:2:0 for H.264 against
// their BGRA pictures converted afterwards.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "filter_fixture.h"
#include "filters/frame_filter.h"
#include "platform/media/yuv_picture.h"

namespace korvane::filters {
namespace {

// The largest and the mean difference between one plane of two pictures.
struct Difference {
  int largest = 0;
  double mean = 0;
};
Difference compare(const media::YuvPicture& a, const media::YuvPicture& b, int plane) {
  const int w = plane == 0 ? a.width : a.width / 2, h = plane == 0 ? a.height : a.height / 2;
  Difference d;
  long sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int diff =
          std::abs(a.plane(plane)[y * a.strides[plane] + x] - b.plane(plane)[y * b.strides[plane] + x]);
      d.largest = std::max(d.largest, diff);
      sum += diff;
    }
  d.mean = static_cast<double>(sum) / (static_cast<double>(w) * h);
  return d;
}

TEST(FrameFilterTest, BackgroundFiltersMixedInYuvMatchTheirPicturesConverted) {
  // The webcam's striped person, 640 × 360, before squares as large as the
  // blur is wide (finer ones would look alike under any wide blur), and a
  // mask as the segmenter's: its rectangle found at a fifth of the size and
  // scaled up, so its edges are soft.
  constexpr int kWidth = 640, kHeight = 360;
  cv::Mat frame(kHeight, kWidth, CV_8UC4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const test::Rgb c = test::inPerson((x + 0.5) / kWidth, (y + 0.5) / kHeight)
                              ? test::webcamColour(x, y, kWidth, kHeight)
                          : ((x / 32) + (y / 32)) % 2 ? test::kBackB
                                                      : test::kBackA;
      frame.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.g),
                                            static_cast<std::uint8_t>(c.r), 255);
    }
  cv::Mat small(kHeight / 5, kWidth / 5, CV_8U, cv::Scalar(0));
  for (int y = 0; y < small.rows; ++y)
    for (int x = 0; x < small.cols; ++x)
      if (test::inPerson((x + 0.5) / small.cols, (y + 0.5) / small.rows)) small.at<std::uint8_t>(y, x) = 255;
  cv::Mat mask;
  PersonMasker::spread(small, frame.size(), mask);
  // A picture for the image background: a diagonal gradient of colours.
  cv::Mat picture(200, 300, CV_8UC4);
  for (int y = 0; y < picture.rows; ++y)
    for (int x = 0; x < picture.cols; ++x)
      picture.at<cv::Vec4b>(y, x) =
          cv::Vec4b(static_cast<std::uint8_t>(x * 255 / 299), static_cast<std::uint8_t>(y * 255 / 199),
                    static_cast<std::uint8_t>((x + y) * 255 / 498), 255);

  for (const CameraFilter filter : {CameraFilter::blurBackground, CameraFilter::imageBackground}) {
    SCOPED_TRACE(std::string(rawValue(filter)));
    FrameFilter filters(filter, picture);
    cv::Mat bgra;
    filters.apply(frame, mask, bgra);
    media::YuvPicture expected, mixed;
    media::convertBgraToYuv420(
        media::ImageView::bgra(bgra.data, bgra.cols, bgra.rows, static_cast<int>(bgra.step[0])), expected);
    for (int round = 0; round < 2; ++round) {  // the second reuses what the first kept
      filters.applyToYuv(frame, mask, mixed);
      ASSERT_EQ(mixed.width, kWidth);
      ASSERT_EQ(mixed.height, kHeight);
      for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE("plane " + std::to_string(plane));
        const Difference d = compare(mixed, expected, plane);
        // Rounding, and chroma mixed through the mask's mean at its edges.
        EXPECT_LE(d.largest, 8);
        EXPECT_LT(d.mean, 0.6);
      }
    }
  }
}

}  // namespace
}  // namespace korvane::filters
