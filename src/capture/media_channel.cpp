#include "capture/media_channel.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane {

Q_LOGGING_CATEGORY(lcMediaChannel, "korvane.capture.mediachannel")

MediaChannel::MediaChannel(std::string label, std::size_t queueCapacity, std::size_t sharedLimit)
    : label_(std::move(label)),
      capacity_(std::max<std::size_t>(queueCapacity, 1)),
      sharedLimit_(sharedLimit) {}

MediaChannel::~MediaChannel() {
  if (writer_ && !finished_) (void)finish();
  stopThread();
}

media::Status MediaChannel::open(const std::filesystem::path& file, const media::WriterSettings& settings) {
  media::WriterSettings writing = settings;
  if (writing.video && writing.video->codec == media::VideoCodec::h264 &&
      writing.video->inputFormat == media::ImageView::Format::bgra) {
    writing.video->inputFormat = media::ImageView::Format::yuv420p;
    convertsToYuv_ = true;
  }
  auto created = media::MovieWriter::create(file, writing);
  if (!created) return created.error();
  writer_.emplace(std::move(created).value());
  if (settings.video) {
    width_ = settings.video->width;
    height_ = settings.video->height;
  }
  if (settings.fragmented)
    flushEvery_ = std::max(
        std::chrono::milliseconds(10),
        flushInterval_.value_or(std::chrono::milliseconds(std::lround(settings.fragmentSeconds * 500))));
  thread_ = std::thread([this] { run(); });
  if (convertsToYuv_) converter_ = std::thread([this] { convertAhead(); });
  return {};
}

std::vector<std::uint8_t> MediaChannel::takeBuffer() {
  // Called with mutex_ held.
  if (spare_.empty()) return std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * height_ * 4);
  std::vector<std::uint8_t> buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

bool MediaChannel::pushVideo(const media::ImageView& image, media::MediaTime time) {
  if (!writer_ || width_ <= 0 || image.format != media::ImageView::Format::bgra || !image.planes[0])
    return false;
  std::vector<std::uint8_t> pixels;
  {
    std::unique_lock lock(mutex_);
    if (!roomFor(lock, time)) return false;
    pixels = takeBuffer();
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  const std::size_t copyBytes = static_cast<std::size_t>(std::clamp(image.width, 0, width_)) * 4;
  const int copyRows = std::clamp(image.height, 0, height_);
  for (int y = 0; y < height_; ++y) {
    std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    std::size_t copied = 0;
    if (y < copyRows) {
      std::memcpy(row, image.planes[0] + static_cast<std::ptrdiff_t>(y) * image.strides[0], copyBytes);
      copied = copyBytes;
    }
    // Missing pixels are opaque black.
    for (std::size_t x = copied; x < rowBytes; x += 4) {
      row[x] = row[x + 1] = row[x + 2] = 0;
      row[x + 3] = 255;
    }
  }
  std::unique_lock lock(mutex_);
  if (!roomFor(lock, time)) {
    spare_.push_back(std::move(pixels));
    return false;
  }
  Item item;
  item.video = true;
  item.pixels = std::move(pixels);
  item.time = time;
  queuePicture(lock, std::move(item));
  return true;
}

bool MediaChannel::pushVideo(SharedPicture picture, media::MediaTime time) {
  const media::ImageView& image = picture.image;
  if (!picture.storage || image.width < width_ || image.height < height_)
    return pushVideo(image, time);  // padded in a copy
  if (!writer_ || width_ <= 0 || image.format != media::ImageView::Format::bgra || !image.planes[0])
    return false;
  Item item;
  item.video = true;
  item.time = time;
  const media::ImageView cropped = media::ImageView::bgra(image.planes[0], width_, height_, image.strides[0]);
  {
    std::unique_lock lock(mutex_);
    if (!roomFor(lock, time)) return false;
    if (!convertsToYuv_ || sharedQueued_ < sharedLimit_) {
      item.shared.image = cropped;
      item.shared.storage = std::move(picture.storage);
      ++sharedQueued_;
      queuePicture(lock, std::move(item));
      if (convertsToYuv_) convertWake_.notify_one();
      return true;
    }
    if (!spareYuv_.empty()) {
      item.yuv = std::move(spareYuv_.back());
      spareYuv_.pop_back();
    }
    ++statistics_.convertedOnTheWayIn;
  }
  // Many of the source's buffers are queued already: this one is converted now and given back.
  media::convertBgraToYuv420(cropped, item.yuv);
  picture.storage.reset();
  {
    std::unique_lock lock(mutex_);
    if (!roomFor(lock, time)) {
      spareYuv_.push_back(std::move(item.yuv));
      return false;
    }
    queuePicture(lock, std::move(item));
  }
  return true;
}

void MediaChannel::queuePicture(std::unique_lock<std::mutex>& lock, Item item) {
  item.queuedAt = std::chrono::steady_clock::now();
  queue_.push_back(std::move(item));
  statistics_.deepest = std::max(statistics_.deepest, queue_.size());
  lock.unlock();
  wake_.notify_one();
}

bool MediaChannel::pushAudio(std::span<const float> interleaved, std::optional<media::MediaTime> at) {
  if (!writer_) return false;
  return pushAudio(std::vector<float>(interleaved.begin(), interleaved.end()), at);
}

bool MediaChannel::pushAudio(std::vector<float> interleaved, std::optional<media::MediaTime> at) {
  if (!writer_) return false;
  Item item;
  item.samples = std::move(interleaved);
  item.at = at;
  std::unique_lock lock(mutex_);
  if (!roomFor(lock, std::nullopt)) return false;
  queue_.push_back(std::move(item));
  statistics_.deepest = std::max(statistics_.deepest, queue_.size());
  wake_.notify_one();
  return true;
}

bool MediaChannel::roomFor(std::unique_lock<std::mutex>& lock, std::optional<media::MediaTime> time) {
  const auto refused = [&] {
    if (failure_)
      ++statistics_.droppedAfterFailure;
    else if (!stopping_)
      ++statistics_.droppedFull;
    return false;
  };
  // A picture further than the bound after the oldest queued one, or behind more than the
  // encoder gets through in that time, finds the queue as full as the last place in it does.
  const auto room = [&] {
    if (queue_.size() >= capacity_) return false;
    return !time || maxQueuedSeconds_ <= 0 || queue_.empty() || !queue_.front().video ||
           (time->seconds() - queue_.front().time.seconds() <= maxQueuedSeconds_ &&
            static_cast<double>(queue_.size()) * pictureSeconds() <= maxQueuedSeconds_);
  };
  if (stopping_ || failure_) return refused();
  if (!room() && time && roomWait_.count() > 0) {
    const auto start = std::chrono::steady_clock::now();
    room_.wait_until(lock, start + roomWait_, [&] { return stopping_ || failure_.has_value() || room(); });
    ++statistics_.waits;
    statistics_.waitedSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (stopping_ || failure_ || !room()) return refused();
  return true;
}

double MediaChannel::pictureSeconds() const {
  if (pictureTimes_.empty()) return 0;
  double sum = 0;
  for (const double seconds : pictureTimes_) sum += seconds;
  return sum / static_cast<double>(pictureTimes_.size());
}

MediaChannel::QueueStatistics MediaChannel::queueStatistics() const {
  std::lock_guard lock(mutex_);
  QueueStatistics statistics = statistics_;
  statistics.capacity = capacity_;
  return statistics;
}

void MediaChannel::convertAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Item* target = nullptr;
    convertWake_.wait(lock, [&] {
      if (stopping_ || failure_) return true;
      // The next in line is the encoder's: it takes it as it is.
      for (std::size_t i = 1; i < queue_.size() && !target; ++i)
        if (queue_[i].shared.storage && !queue_[i].converting) target = &queue_[i];
      return target != nullptr;
    });
    if (stopping_ || failure_) return;
    // The item stays where it is while it is converted: the encoder waits for it when it comes
    // next, and a cancel waits before it drops the queue.
    target->converting = true;
    media::YuvPicture yuv;
    if (!spareYuv_.empty()) {
      yuv = std::move(spareYuv_.back());
      spareYuv_.pop_back();
    }
    const media::ImageView image = target->shared.image;
    lock.unlock();
    media::convertBgraToYuv420(image, yuv);
    lock.lock();
    std::shared_ptr<const void> storage = std::move(target->shared.storage);
    target->yuv = std::move(yuv);
    target->converting = false;
    --sharedQueued_;
    ++statistics_.convertedAhead;
    lock.unlock();
    conversionDone_.notify_all();
    storage.reset();  // back to its source, outside the lock
    lock.lock();
  }
}

void MediaChannel::run() {
  // Samples written since the last fragment flush, and when the first of them was.
  bool unflushed = false;
  std::chrono::steady_clock::time_point firstUnflushed;
  // Puts what is written so far on the disk; called without the lock.
  const auto flush = [&] {
    unflushed = false;
    {
      std::lock_guard lock(mutex_);
      if (failure_) return;
      busy_ = true;
    }
    const media::Status status = writer_->flushFragment();
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      first = !status && !failure_;
      if (first) failure_ = status.error();
    }
    idle_.notify_all();
    if (first) room_.notify_all();
    if (!status)
      qCWarning(lcMediaChannel).noquote()
          << "MediaChannel:" << QString::fromStdString(label_)
          << "writing failed:" << QString::fromStdString(status.error().message);
    if (first && onFailure_) onFailure_(status.error());
  };
  // When the encoder was last done with a picture: what the next one takes is counted from then,
  // or from when it came, whichever is later.
  std::chrono::steady_clock::time_point lastDone;
  for (;;) {
    if (beforeTake_) beforeTake_();
    Item item;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] { return stopping_ || !queue_.empty(); };
      if (flushEvery_ && unflushed) {
        if (!wake_.wait_until(lock, firstUnflushed + *flushEvery_, ready)) {
          // Nothing came for a while: what came before goes to the disk.
          lock.unlock();
          flush();
          continue;
        }
      } else {
        wake_.wait(lock, ready);
      }
      if (queue_.empty()) return;  // stopping and drained
      if (queue_.front().converting) {
        // The converter has the next in line (it came to the front while converted).
        conversionDone_.wait(lock, [&] { return queue_.empty() || !queue_.front().converting; });
        if (queue_.empty()) continue;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
      room_.notify_all();
      busy_ = true;
      if (item.shared.storage) --sharedQueued_;
      if (failure_) {
        if (!item.pixels.empty()) spare_.push_back(std::move(item.pixels));
        if (!item.yuv.empty()) spareYuv_.push_back(std::move(item.yuv));
        busy_ = false;
        lock.unlock();
        item.shared.storage.reset();  // back to its source, outside the lock
        idle_.notify_all();
        continue;
      }
    }
    media::Status status;
    if (item.video) {
      media::ImageView picture =
          !item.yuv.empty()     ? item.yuv.view()
          : item.shared.storage ? item.shared.image
                                : media::ImageView::bgra(item.pixels.data(), width_, height_, width_ * 4);
      if (convertsToYuv_ && picture.format == media::ImageView::Format::bgra) {
        media::convertBgraToYuv420(picture, converted_);
        item.shared.storage.reset();  // converted: the source may fill the buffer again
        picture = converted_.view();
      }
      status = writer_->appendVideo(picture, item.time);
      item.shared.storage.reset();
    } else {
      status = writer_->appendAudio(std::span<const float>(item.samples), item.at);
    }
    std::int64_t count = 0;
    bool firstFailure = false;
    {
      std::lock_guard lock(mutex_);
      if (!item.pixels.empty()) spare_.push_back(std::move(item.pixels));
      if (!item.yuv.empty()) spareYuv_.push_back(std::move(item.yuv));
      busy_ = false;
      if (item.video) {
        // What the picture took, waiting for the converter and a flush included: a picture
        // behind more than the bound's worth of them finds the queue full.
        const auto now = std::chrono::steady_clock::now();
        const double took = std::chrono::duration<double>(now - std::max(lastDone, item.queuedAt)).count();
        lastDone = now;
        if (pictureTimes_.size() < kPictureTimes)
          pictureTimes_.push_back(took);
        else
          pictureTimes_[nextPictureTime_] = took;
        nextPictureTime_ = (nextPictureTime_ + 1) % kPictureTimes;
      }
      if (status) {
        count = ++appended_;
        if (!unflushed) firstUnflushed = std::chrono::steady_clock::now();
        unflushed = true;
      } else if (!failure_) {
        failure_ = status.error();
        firstFailure = true;
      }
    }
    idle_.notify_all();
    if (item.video || firstFailure) room_.notify_all();
    if (!status) {
      qCWarning(lcMediaChannel).noquote()
          << "MediaChannel:" << QString::fromStdString(label_)
          << "writing failed:" << QString::fromStdString(status.error().message);
      if (firstFailure && onFailure_) onFailure_(status.error());
    } else if (item.video && count == 1) {
      qCInfo(lcMediaChannel).noquote() << "MediaChannel: first video frame written successfully";
    } else if (item.video && count % 300 == 0) {
      qCInfo(lcMediaChannel).noquote() << "MediaChannel:" << count << "video frames written";
    }
    // However fast the samples come, none waits in the muxer longer than that for the disk: a
    // kill loses no more, although a fragment holds more.
    if (flushEvery_ && unflushed && std::chrono::steady_clock::now() >= firstUnflushed + *flushEvery_)
      flush();
  }
}

void MediaChannel::waitUntilWritten() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return (queue_.empty() && !busy_) || stopping_; });
}

void MediaChannel::stopThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  idle_.notify_all();
  room_.notify_all();
  convertWake_.notify_all();
  if (converter_.joinable()) converter_.join();
  if (thread_.joinable()) thread_.join();
}

media::Status MediaChannel::finish() {
  if (finished_) return *finished_;
  if (!writer_) return finished_.emplace();
  stopThread();  // encodes what is still queued
  media::Status result = writer_->finish();
  {
    std::lock_guard lock(mutex_);
    if (failure_ && result) result = *failure_;
  }
  finished_ = result;
  return result;
}

void MediaChannel::cancel() {
  std::deque<Item> dropped;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;  // nothing more is converted
    conversionDone_.wait(lock, [&] {
      return std::none_of(queue_.begin(), queue_.end(), [](const Item& item) { return item.converting; });
    });
    dropped.swap(queue_);  // nothing more is encoded
    sharedQueued_ = 0;
  }
  dropped.clear();
  stopThread();
  if (writer_ && !finished_) writer_->cancel();
  finished_ = media::Error{"cancelled"};
}

std::int64_t MediaChannel::appendedCount() const {
  std::lock_guard lock(mutex_);
  return appended_;
}

std::optional<media::Error> MediaChannel::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace korvane
