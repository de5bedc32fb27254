#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture/shared_picture.h"
#include "platform/media/movie_writer.h"
#include "platform/media/yuv_picture.h"

namespace korvane {

// One channel file of a recording (the display movie, the system audio, the microphone),
// encoded on a thread of its own so that the capture threads need not wait for the encoder.
// Capture threads push their samples into a short queue, as copies or, for pictures handed
// over with their buffer, as they are; when the queue is full the sample is dropped, as a
// real-time input that is not ready drops its data. A video channel may instead make the
// source wait for room for a while (setRoomWait): a source that reads pictures at its own pace
// and stamps them with the time it read them then reads fewer pictures while the encoder
// catches up, rather than losing pictures it read.
//
// H.264 pictures are converted to the encoder's YUV 4:2:0 on the encoding thread, in one pass
// (no converter with threads of its own, which on a loaded machine wait for each other). A
// picture handed over with its buffer is kept as it is while few such are queued; while the
// encoder is behind, a thread of the channel's converts the queued ones after the next in
// line and gives their buffers back, and beyond `sharedLimit` of them still queued a picture
// is converted on the way in and its buffer given back at once, so that a source with a small
// pool of buffers is not left without one while the encoder catches up, and the source's
// thread (a screen reader that must keep its ticks) rarely spends its time converting.
//
// A fragmented file is also flushed once a while (setFlushInterval) has passed since the first
// sample that is not on the disk yet, whether more samples came meanwhile or none (an idle
// screen sends no pictures): no sample waits longer than that to reach the disk, even when
// nothing follows it, and a kill loses no more than that and what is queued.
//
// Not thread-safe by itself: the session writer serialises every call under its write lock.
class MediaChannel {
 public:
  MediaChannel(std::string label, std::size_t queueCapacity, std::size_t sharedLimit = SIZE_MAX);
  ~MediaChannel();  // finishes the file when it was not finished
  MediaChannel(const MediaChannel&) = delete;
  MediaChannel& operator=(const MediaChannel&) = delete;

  // Called once, on the encoding thread, with the first error of the encoder (a full disk, a
  // file gone): from then on everything is dropped. Set it before open().
  void setFailureHandler(std::function<void(const media::Error&)> handler) {
    onFailure_ = std::move(handler);
  }

  // Called on the encoding thread each time before it takes the next sample from the queue
  // (tests hold the encoder there). Set it before open().
  void setBeforeTake(std::function<void()> hook) { beforeTake_ = std::move(hook); }

  // A video push that finds the queue full waits up to `wait` for room before it drops the
  // picture (0, the default: it drops it at once). Set it before open().
  void setRoomWait(std::chrono::milliseconds wait) { roomWait_ = wait; }

  // A video channel keeps at most `seconds` of pictures queued, counted both ways: a picture
  // that lies further than that after the oldest queued one, or that would wait longer than
  // that for the encoder (the pictures queued, each taking what the last few took on average),
  // finds the queue full, and its push waits for room as setRoomWait() says. A source that reads
  // at its own pace then reads at the encoder's while it is behind, its pictures evenly spread,
  // instead of reading pictures that would be let go; what only memory holds stays bounded
  // (0, the default: no bound). Set it before open().
  void setMaxQueuedSeconds(double seconds) { maxQueuedSeconds_ = seconds; }

  // A fragmented file is flushed once this long has passed since the first sample that is not
  // on the disk yet (the default: half a fragment's length). Set it before open().
  void setFlushInterval(std::chrono::milliseconds interval) { flushInterval_ = interval; }

  // How the queue fared so far.
  struct QueueStatistics {
    std::size_t capacity = 0;
    std::size_t deepest = 0;               // the most samples queued at once
    std::int64_t droppedFull = 0;          // pushes refused because the queue was (still) full
    std::int64_t droppedAfterFailure = 0;  // pushes refused because the encoder had failed
    std::int64_t waits = 0;                // pushes that waited for room
    double waitedSeconds = 0;              // how long they waited, together
    std::int64_t convertedOnTheWayIn = 0;  // pictures converted by the pushing thread
    std::int64_t convertedAhead = 0;       // pictures converted while queued, by the channel's converter
  };
  QueueStatistics queueStatistics() const;

  // Creates the file and starts the encoding thread.
  media::Status open(const std::filesystem::path& file, const media::WriterSettings& settings);
  bool isOpen() const { return writer_.has_value(); }
  // The video track's size; 0 without one.
  int width() const { return width_; }
  int height() const { return height_; }

  // Copies `image` into a picture of the track's size (cropping what lies beyond it and
  // filling what is missing with black) and queues it. False when dropped.
  bool pushVideo(const media::ImageView& image, media::MediaTime time);
  // Queues the picture in its own buffer, which is kept until the picture is encoded and let
  // go of then (or at once when the picture is dropped). A picture at least as large as the
  // track is cropped without a copy; a smaller one is copied and padded as above.
  bool pushVideo(SharedPicture picture, media::MediaTime time);
  // Queues interleaved samples, placed after the previous ones or, with `at`, at that time
  // (a gap before it becomes silence). False when dropped.
  bool pushAudio(std::span<const float> interleaved, std::optional<media::MediaTime> at);
  // The same for samples already copied.
  bool pushAudio(std::vector<float> interleaved, std::optional<media::MediaTime> at);

  // Returns once everything queued so far is encoded.
  void waitUntilWritten();

  // Encodes what is queued, completes the file and stops the thread. Later calls return
  // the first result again.
  media::Status finish();
  // Stops the thread and removes the file.
  void cancel();

  // Samples encoded successfully so far (frames for video, pushes for audio).
  std::int64_t appendedCount() const;
  // The first error of the encoder, if any; from then on everything is dropped.
  std::optional<media::Error> failure() const;

 private:
  struct Item {
    bool video = false;
    std::vector<std::uint8_t> pixels;  // a copy: BGRA at the track's size, rows width*4 bytes apart
    SharedPicture shared;              // or the picture in its own buffer, cropped to the track's size
    media::YuvPicture yuv;             // or converted already
    std::vector<float> samples;
    media::MediaTime time;
    std::optional<media::MediaTime> at;
    std::chrono::steady_clock::time_point queuedAt;
    bool converting = false;  // the converter works on it: it stays in the queue meanwhile
  };

  void run();
  // The converter's thread: converts queued pictures that keep a source's buffer, but the next
  // in line, while the encoder is behind.
  void convertAhead();
  void stopThread();
  // With the lock held: whether one more sample may be queued (a picture: at `time`), waiting
  // for room first when the channel waits for room. Counts a refusal.
  bool roomFor(std::unique_lock<std::mutex>& lock, std::optional<media::MediaTime> time);
  std::vector<std::uint8_t> takeBuffer();
  // With the lock held: the time the encoder took for one of the last few pictures, on average;
  // 0 before the first.
  double pictureSeconds() const;
  // Queues a picture; with the lock held, which it lets go of.
  void queuePicture(std::unique_lock<std::mutex>& lock, Item item);

  const std::string label_;
  const std::size_t capacity_;
  const std::size_t sharedLimit_;
  bool convertsToYuv_ = false;   // the writer takes YUV 4:2:0, converted here
  media::YuvPicture converted_;  // the encoding thread's
  std::optional<media::MovieWriter> writer_;
  int width_ = 0;
  int height_ = 0;
  std::optional<std::chrono::milliseconds> flushInterval_;
  std::optional<std::chrono::milliseconds> flushEvery_;  // fragmented files only
  std::function<void(const media::Error&)> onFailure_;
  std::function<void()> beforeTake_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::condition_variable room_;            // a sample left the queue, or the channel stops
  std::condition_variable convertWake_;     // a picture with a source's buffer came, or the channel stops
  std::condition_variable conversionDone_;  // the converter let go of a picture
  std::chrono::milliseconds roomWait_{0};
  double maxQueuedSeconds_ = 0;
  static constexpr std::size_t kPictureTimes = 8;
  std::vector<double> pictureTimes_;  // seconds, the last kPictureTimes pictures'
  std::size_t nextPictureTime_ = 0;
  QueueStatistics statistics_;
  bool busy_ = false;
  std::deque<Item> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;  // picture buffers for reuse
  std::vector<media::YuvPicture> spareYuv_;
  std::size_t sharedQueued_ = 0;  // items holding a source's buffer
  bool stopping_ = false;
  std::int64_t appended_ = 0;
  std::optional<media::Error> failure_;
  std::optional<media::Status> finished_;
  std::thread thread_;
  std::thread converter_;  // pictures handed over with their buffers, converted to YUV 4:2:0
};

}  // namespace korvane
