#pragma once

// Webcam movies made with our own writer, a segmenter that finds a fixed
// rectangle, and helpers to read the filtered copies back.

#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "filters/segmenter.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"

namespace korvane::test {

using filters::Segmenter;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The webcam's picture: a checkerboard of 4-pixel squares (blue and yellow)
// behind a "person", a rectangle of 4-pixel vertical red and green stripes in
// the middle (30–70 % across, 20–80 % down).
inline constexpr Rgb kBackA{40, 80, 200}, kBackB{230, 200, 40};
inline constexpr Rgb kPersonA{220, 40, 40}, kPersonB{40, 200, 60};
inline constexpr double kPersonLeft = 0.3, kPersonRight = 0.7, kPersonTop = 0.2, kPersonBottom = 0.8;

inline bool inPerson(double u, double v) {
  return u >= kPersonLeft && u < kPersonRight && v >= kPersonTop && v < kPersonBottom;
}

inline Rgb webcamColour(int x, int y, int width, int height) {
  if (inPerson((x + 0.5) / width, (y + 0.5) / height)) return (x / 4) % 2 ? kPersonB : kPersonA;
  return ((x / 4) + (y / 4)) % 2 ? kBackB : kBackA;
}

struct WebcamMovie {
  int width = 320;
  int height = 180;
  int frames = 12;
  int frameRate = 30;
  int rotation = 0;
  media::Container container = media::Container::mp4;
  // Frame i is shown from (firstTick + i * ticksPerFrame) / 600 s.
  std::int64_t firstTick = 0;
  std::int64_t ticksPerFrame = 20;
};

// Writes the movie; "" on success, else the error.
inline std::string writeWebcamMovie(const std::filesystem::path& path, const WebcamMovie& spec) {
  media::WriterSettings settings;
  settings.container = spec.container;
  media::VideoEncoding video;
  video.width = spec.width;
  video.height = spec.height;
  video.frameRate = spec.frameRate;
  video.timescale = 600;
  video.crf = 8;
  video.preset = "ultrafast";
  video.rotation = spec.rotation;
  settings.video = video;
  auto writer = media::MovieWriter::create(path, settings);
  if (!writer) return writer.error().message;
  media::VideoFrame frame;
  frame.allocate(spec.width, spec.height);
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) {
      const Rgb c = webcamColour(x, y, spec.width, spec.height);
      std::uint8_t* p = frame.row(y) + x * 4;
      p[0] = static_cast<std::uint8_t>(c.b);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.r);
      p[3] = 255;
    }
  for (int i = 0; i < spec.frames; ++i) {
    const media::Status appended = writer->appendVideo(
        media::ImageView::of(frame), media::MediaTime{spec.firstTick + i * spec.ticksPerFrame, 600});
    if (!appended) return appended.error().message;
  }
  const media::Status finished = writer->finish();
  return finished ? "" : finished.error().message;
}

// Finds the person rectangle of the webcam picture. `onCall` runs at the
// start of every call with the number of calls before it.
class RectangleSegmenter : public Segmenter {
 public:
  explicit RectangleSegmenter(std::function<void(int)> onCall = {}) : onCall_(std::move(onCall)) {}
  cv::Mat personMask(const cv::Mat& bgra) override {
    if (onCall_) onCall_(calls_);
    ++calls_;
    cv::Mat mask(bgra.rows, bgra.cols, CV_32F, cv::Scalar(0));
    for (int y = 0; y < mask.rows; ++y)
      for (int x = 0; x < mask.cols; ++x)
        if (inPerson((x + 0.5) / mask.cols, (y + 0.5) / mask.rows)) mask.at<float>(y, x) = 1.0f;
    return mask;
  }
  int calls() const { return calls_; }

 private:
  std::function<void(int)> onCall_;
  std::atomic<int> calls_{0};
};

// Every frame of a movie, as read by our reader (premultiplied BGRA).
struct ReadMovie {
  std::vector<media::VideoFrame> frames;
  int rotation = 0;
  std::string error;
};

inline ReadMovie readMovie(const std::filesystem::path& path) {
  ReadMovie movie;
  auto reader = media::VideoReader::open(path);
  if (!reader) {
    movie.error = reader.error().message;
    return movie;
  }
  movie.rotation = reader->rotation();
  for (;;) {
    media::VideoFrame frame;
    const auto read = reader->read(frame);
    if (!read) {
      movie.error = read.error().message;
      break;
    }
    if (!*read) break;
    movie.frames.push_back(std::move(frame));
  }
  return movie;
}

inline cv::Mat view(const media::VideoFrame& frame) {
  return cv::Mat(frame.height, frame.width, CV_8UC4, const_cast<std::uint8_t*>(frame.pixels.data()),
                 static_cast<std::size_t>(frame.stride));
}

// The mean of the absolute differences between horizontal neighbours in a
// rectangle, over the three colour channels: high for fine patterns, near 0
// for a blurred or flat area.
inline double detail(const cv::Mat& bgra, cv::Rect area) {
  double sum = 0;
  int count = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x + 1 < area.x + area.width; ++x)
      for (int c = 0; c < 3; ++c) {
        sum += std::abs(bgra.at<cv::Vec4b>(y, x + 1)[c] - bgra.at<cv::Vec4b>(y, x)[c]);
        ++count;
      }
  return count ? sum / count : 0.0;
}

// The largest difference of any channel (alpha included) between two pictures in a rectangle.
inline int largestDifference(const cv::Mat& a, const cv::Mat& b, cv::Rect area) {
  int worst = 0;
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x)
      for (int c = 0; c < 4; ++c)
        worst = std::max(worst, std::abs(a.at<cv::Vec4b>(y, x)[c] - b.at<cv::Vec4b>(y, x)[c]));
  return worst;
}

}  // namespace korvane::test
