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

// Threads that segment frames, each with a segmenter of its own: with two, a
// busy machine's two processors give the segmentation as large a share as
// the decoding and the encoding.
constexpr int kSegmentationWorkers = 2;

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
  cv::Mat mask;          // the frame's size; empty when cancelled before it was found
  bool claimed = false;  // by a segmentation worker
  bool found = false;    // the worker is done
};

// Decodes the frames on a thread of its own and finds the person in them on
// others, a few frames ahead of the compositing and encoding, in a fixed set
// of slots that go round. It stops early when the run is cancelled.
//
// The person is found in every frame: a mask taken from another frame, or
// made between two, puts the edge where the person was not, and the copy is
// made in the background, with no pictures to keep pace with. Each worker
// segments whole frames with a segmenter of its own and scales its mask over
// the frame, so on a busy machine the run has a share of the processors for
// each, and no worker waits for another within a frame.
class FramePipeline {
 public:
  FramePipeline(media::VideoReader reader, cv::Size size, std::vector<PersonMasker*> maskers,
                std::stop_token stop)
      : reader_(std::move(reader)),
        size_(size),
        stop_(std::move(stop)),
        segments_(!maskers.empty()),
        free_(kDepth) {
    reading_ = std::thread([this] { read(); });
    for (PersonMasker* masker : maskers) workers_.emplace_back([this, masker] { segment(*masker); });
  }
  ~FramePipeline() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    reading_.join();
    for (std::thread& worker : workers_) worker.join();
  }
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // The next frame into `frame` (whose slot goes back round): true, or false
  // at the end (or once cancelled), with `error` set when a frame failed.
  bool next(PreparedFrame& frame, std::string& error) {
    std::unique_lock lock(mutex_);
    free_.push_back(std::move(frame));
    changed_.notify_all();
    changed_.wait(lock, [this] { return !error_.empty() || (ready_.empty() ? ended_ : frontReady()); });
    if (!error_.empty() || ready_.empty()) {
      error = error_;
      return false;
    }
    frame = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return !segments_ || !frame.mask.empty();  // empty: cancelled before it was segmented
  }

 private:
  // Frames segmented ahead by the two workers, besides the one being composited.
  static constexpr std::size_t kDepth = 6;

  // Whether the first frame waiting can go (the lock held).
  bool frontReady() const { return !segments_ || ready_.front().found; }

  // Reads one frame, fitted to the size: true when there is one.
  bool readFrame(PreparedFrame& frame, std::string& failure) {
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

  // The reading thread: frames into the queue, for the segmentation workers
  // when there are any.
  void read() {
    std::string failure;
    for (;;) {
      PreparedFrame frame;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
        if (stopping_) return;
        frame = std::move(free_.back());
        free_.pop_back();
      }
      bool more = false;
      try {
        more = readFrame(frame, failure);
      } catch (const std::exception& e) {
        failure = describe(e);
      }
      {
        std::lock_guard lock(mutex_);
        if (more) {
          frame.claimed = frame.found = false;
          ready_.push_back(std::move(frame));
        } else {
          ended_ = true;
          if (error_.empty()) error_ = failure;
        }
      }
      changed_.notify_all();
      if (!more) return;
    }
  }

  // A segmentation worker: the earliest frame no worker has taken.
  void segment(PersonMasker& masker) {
    for (;;) {
      PreparedFrame* frame = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          if (stopping_) return true;
          for (PreparedFrame& f : ready_)
            if (!f.claimed) {
              frame = &f;
              return true;
            }
          return false;
        });
        if (stopping_) return;
        frame->claimed = true;
      }
      // The frame stays in the queue until it is found: the consumer waits
      // for it, and the reading thread only adds at the queue's end.
      std::string failure;
      try {
        if (stop_.stop_requested())
          frame->mask.release();
        else
          masker.mask(frame->fitted, frame->mask);
      } catch (const std::exception& e) {
        failure = describe(e);
      }
      {
        std::lock_guard lock(mutex_);
        frame->found = true;
        if (!failure.empty() && error_.empty()) error_ = failure;
      }
      changed_.notify_all();
    }
  }

  // Used by the reading thread only.
  media::VideoReader reader_;
  const cv::Size size_;
  std::stop_token stop_;
  const bool segments_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PreparedFrame> ready_;
  std::vector<PreparedFrame> free_;
  bool ended_ = false;
  bool stopping_ = false;
  std::string error_;
  std::thread reading_;
  std::vector<std::thread> workers_;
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

  std::vector<std::unique_ptr<Segmenter>> segmenters;
  try {
    if (needsPerson(filter))
      for (int i = 0; i < kSegmentationWorkers; ++i) segmenters.push_back(makeSegmenter_());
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

  // 8. The frames, decoded and masked on the pipeline's threads, composited
  // and encoded on this one. The writer removes its file whenever it is
  // dropped unfinished, so every early return below leaves nothing behind.
  // OpenCV's own pool of threads is turned off (for the process: only the
  // filters use OpenCV): the stages each keep a processor busy, while with
  // the pool each stage's calls waited for the other's, and the network ran
  // hardly faster on two threads than on one; the segmentation workers split
  // the frames instead.
  cv::setNumThreads(0);
  try {
    FrameFilter frames(filter, std::move(background));
    std::deque<PersonMasker> maskers;
    std::vector<PersonMasker*> workers;
    for (const std::unique_ptr<Segmenter>& segmenter : segmenters)
      workers.push_back(&maskers.emplace_back(*segmenter, reader->rotation()));
    FramePipeline pipeline(std::move(reader).value(), cv::Size(width, height), std::move(workers), stop);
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
