#include "filters/webcam_filter_runner.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "filters/frame_filter.h"
#include "filters/selfie_segmenter.h"
#include "filters/tflite_model.h"
#include "platform/media/media_info.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "platform/media/yuv_picture.h"

namespace korvane::filters {

namespace fs = std::filesystem;

namespace {

// H.264 quality of the copies: they are shown and exported again, so they
// keep close to the recording.
constexpr int kCopyCrf = 18;
constexpr const char* kCopyPreset = "superfast";

// The picture at `path` upright, opaque BGRA; empty when it cannot be read.
cv::Mat loadBackground(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return {};
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(true);
  const QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                 static_cast<std::size_t>(image.bytesPerLine()))
      .clone();
}

// A hidden name beside `output` for the copy being written.
fs::path temporaryName(const fs::path& output) {
  std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  return output.parent_path() / ("." + output.filename().string() + "." + suffix + ".part");
}

std::string mediaFailure(const media::Error& error) {
  return writerFailedText(error.message);
}

// What a failure thrown while filtering a frame says.
std::string describe(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return kBufferCreationFailedText;
  if (const auto* cv = dynamic_cast<const cv::Exception*>(&e)) {
    if (cv->code == cv::Error::StsNoMem) return kBufferCreationFailedText;
    return "The webcam frame could not be filtered: " + cv->err;
  }
  return e.what();
}

// One frame on its way: decoded, fitted to the copy's size, with its person
// mask when the filter needs one.
struct PreparedFrame {
  media::VideoFrame decoded;
  cv::Mat fitted;  // a view of `decoded`, or `scaled`
  cv::Mat scaled;
  cv::Mat mask;
};

// Decodes the frames and finds the person in them on a thread of its own, a
// few frames ahead of the compositing and encoding, in a fixed set of slots
// that go round. It stops early when the run is cancelled.
//
// The segmentation, the costliest part of a background filter, runs on every
// second frame: a frame between two segmented ones takes the mean of their
// masks (a person who moves is found halfway, as in the picture), and a last
// frame with no segmented frame after it takes its predecessor's.
class FramePipeline {
 public:
  FramePipeline(media::VideoReader reader, cv::Size size, PersonMasker* masker, std::stop_token stop)
      : reader_(std::move(reader)), size_(size), masker_(masker), stop_(std::move(stop)), free_(kDepth) {
    thread_ = std::thread([this] { run(); });
  }
  ~FramePipeline() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // The next frame into `frame` (whose slot goes back round): true, or false
  // at the end (or once cancelled), with `error` set when a frame failed.
  bool next(PreparedFrame& frame, std::string& error) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
      error = error_;
      return false;
    }
    free_.push_back(std::move(frame));
    frame = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return true;
  }

 private:
  // Two slots are filled at once between segmented frames.
  static constexpr std::size_t kDepth = 3;

  // A free slot, or nothing once the pipeline stops.
  std::optional<PreparedFrame> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
    if (stopping_) return std::nullopt;
    PreparedFrame frame = std::move(free_.back());
    free_.pop_back();
    return frame;
  }

  void hand(PreparedFrame& frame) {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(std::move(frame));
    }
    changed_.notify_all();
  }

  // Reads one frame, fitted to the size: true when there is one.
  bool read(PreparedFrame& frame, std::string& failure) {
    if (stop_.stop_requested()) return false;
    const media::Result<bool> read = reader_.read(frame.decoded);
    if (!read) {
      failure = read.error().message;
      return false;
    }
    if (!*read) return false;
    media::VideoFrame& d = frame.decoded;
    const cv::Mat picture(d.height, d.width, CV_8UC4, d.pixels.data(), static_cast<std::size_t>(d.stride));
    if (picture.cols >= size_.width && picture.rows >= size_.height) {
      frame.fitted = picture(cv::Rect(0, 0, size_.width, size_.height));
    } else {
      cv::resize(picture, frame.scaled, size_, 0, 0, cv::INTER_LINEAR);
      frame.fitted = frame.scaled;
    }
    return true;
  }

  // Prepares and hands over the next frame or two: false at the end, or
  // when the pipeline stops.
  bool step(std::string& failure) {
    std::optional<PreparedFrame> frame = take();
    if (!frame || !read(*frame, failure)) return false;
    if (!masker_) {
      hand(*frame);
      return true;
    }
    if (found_.empty()) {  // the first frame
      masker_->find(frame->fitted, found_);
      PersonMasker::spread(found_, size_, frame->mask);
      hand(*frame);
      return true;
    }
    // A frame between segmented ones, and the segmented frame after it.
    std::optional<PreparedFrame> after = take();
    if (!after) return false;
    std::string afterFailure;
    if (!read(*after, afterFailure)) {
      if (!afterFailure.empty()) failure = afterFailure;
      PersonMasker::spread(found_, size_, frame->mask);
      hand(*frame);
      return false;
    }
    masker_->find(after->fitted, foundAfter_);
    PersonMasker::between(found_, foundAfter_, halfway_);
    PersonMasker::spread(halfway_, size_, frame->mask);
    PersonMasker::spread(foundAfter_, size_, after->mask);
    std::swap(found_, foundAfter_);
    hand(*frame);
    hand(*after);
    return true;
  }

  void run() {
    std::string failure;
    bool more = true;
    while (more) {
      try {
        more = step(failure);
      } catch (const std::exception& e) {
        failure = describe(e);
        more = false;
      }
    }
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      error_ = failure;
    }
    changed_.notify_all();
  }

  // Used by the thread only.
  media::VideoReader reader_;
  const cv::Size size_;
  PersonMasker* masker_;
  std::stop_token stop_;
  cv::Mat found_, foundAfter_, halfway_;  // the segmenter's small masks

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PreparedFrame> ready_;
  std::vector<PreparedFrame> free_;
  bool ended_ = false;
  bool stopping_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace

std::string writerFailedText(const std::string& detail) {
  return "Writer failed: " + detail;
}

WebcamFilterRunner::WebcamFilterRunner(SegmenterFactory makeSegmenter)
    : makeSegmenter_(std::move(makeSegmenter)) {
  if (!makeSegmenter_)
    makeSegmenter_ = [] { return std::make_unique<SelfieSegmenter>(SelfieSegmenter::installedModel()); };
}

std::optional<std::string> WebcamFilterRunner::process(const fs::path& source, const fs::path& output,
                                                       CameraFilter filter,
                                                       const std::optional<std::string>& backgroundImagePath,
                                                       const std::function<void(double)>& progress,
                                                       std::stop_token stop) {
  const auto report = [&](double fraction) {
    if (progress) progress(fraction);
  };

  // 1. The background picture, before anything else.
  cv::Mat background;
  if (filter == CameraFilter::imageBackground) {
    if (backgroundImagePath) background = loadBackground(*backgroundImagePath);
    if (background.empty())
      return writerFailedText("Couldn't load background image at " + backgroundImagePath.value_or("<nil>"));
  }

  // 2–4. The first video track and the estimated number of frames.
  const media::Result<media::MediaInfo> info = media::probe(source);
  if (!info) return info.error().message;
  const media::TrackInfo* track = info->firstVideoTrack();
  if (!track) return kNoVideoTrackText;
  const double fps = track->frameRate > 0 ? track->frameRate : 30.0;
  const std::optional<media::MediaTime> length = info->duration ? info->duration : track->duration;
  const double seconds = length ? std::max(length->seconds(), 0.0) : 0.0;
  const double estimate = std::max(1.0, std::floor(fps * seconds));

  std::unique_ptr<Segmenter> segmenter;
  try {
    if (needsPerson(filter)) segmenter = makeSegmenter_();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }

  media::Result<media::VideoReader> reader = media::VideoReader::open(source);
  if (!reader) return reader.error().message;

  // 5–7. The writer, under a temporary name. Even sides (what the encoders
  // take): an odd column or row at the end is left out.
  const int width = std::max(2, track->width & ~1);
  const int height = std::max(2, track->height & ~1);
  media::WriterSettings settings;
  media::VideoEncoding video;
  const bool keepsAlpha = filter == CameraFilter::removeBackground;
  settings.container = keepsAlpha ? media::Container::mov : media::Container::mp4;
  video.codec = keepsAlpha ? media::VideoCodec::prores4444 : media::VideoCodec::h264;
  video.width = width;
  video.height = height;
  video.frameRate = std::clamp(static_cast<int>(std::lround(fps)), 1, 1000);
  video.timescale = reader->timescale();
  video.rotation = reader->rotation();
  video.crf = kCopyCrf;
  video.preset = kCopyPreset;
  // H.264 takes YUV 4:2:0, made here by the filter (FFmpeg's general converter took about a
  // tenth of a blurred copy's time; the background filters mix in YUV, on fewer bytes).
  if (!keepsAlpha) video.inputFormat = media::ImageView::Format::yuv420p;
  settings.video = video;
  const fs::path partial = temporaryName(output);
  media::Result<media::MovieWriter> writer = media::MovieWriter::create(partial, settings);
  if (!writer) return mediaFailure(writer.error());

  // 8. The frames, decoded and masked on the pipeline's thread, composited
  // and encoded on this one. The writer removes its file whenever it is
  // dropped unfinished, so every early return below leaves nothing behind.
  // OpenCV's own pool of threads is turned off (for the process: only the
  // filters use OpenCV): the two stages each keep a processor busy, while
  // with the pool each stage's calls waited for the other's, and the network
  // ran hardly faster on two threads than on one.
  cv::setNumThreads(0);
  try {
    FrameFilter frames(filter, std::move(background));
    std::optional<PersonMasker> masker;
    if (segmenter) masker.emplace(*segmenter, reader->rotation());
    FramePipeline pipeline(std::move(reader).value(), cv::Size(width, height), masker ? &*masker : nullptr,
                           stop);
    PreparedFrame frame;
    std::string readError;
    cv::Mat filtered;
    media::YuvPicture yuv;
    std::optional<media::MediaTime> last;
    long count = 0;
    for (;;) {
      if (stop.stop_requested()) return kCancelledText;
      if (!pipeline.next(frame, readError)) {
        if (!readError.empty()) return readError;
        break;
      }
      if (last && frame.decoded.time <= *last) continue;  // a time out of order cannot be written
      media::ImageView picture;
      if (keepsAlpha) {
        frames.apply(frame.fitted, frame.mask, filtered);
        picture = media::ImageView::bgra(filtered.data, filtered.cols, filtered.rows,
                                         static_cast<int>(filtered.step[0]));
      } else {
        frames.applyToYuv(frame.fitted, frame.mask, yuv);
        picture = yuv.view();
      }
      const media::Status appended = writer->appendVideo(picture, frame.decoded.time);
      if (!appended) return mediaFailure(appended.error());
      last = frame.decoded.time;
      ++count;
      if (count % 5 == 0) report(std::min(static_cast<double>(count) / estimate, 1.0));
    }
  } catch (const std::exception& e) {
    return describe(e);
  }

  // 9. Complete the file and put it in place.
  if (stop.stop_requested()) return kCancelledText;
  const media::Status finished = writer->finish();
  report(1.0);
  if (!finished) return mediaFailure(finished.error());
  std::error_code renamed;
  fs::rename(partial, output, renamed);
  if (renamed) {
    const std::string reason = renamed.message();
    fs::remove(partial, renamed);
    return writerFailedText(reason);
  }
  return std::nullopt;
}

}  // namespace korvane::filters
