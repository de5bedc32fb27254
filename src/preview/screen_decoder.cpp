#include "preview/screen_decoder.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"

namespace korvane::preview {

namespace {

// Any picture before the time will do while the exact one is decoded.
constexpr double kAnyBefore = 1e9;

// The decoding's niceness (the render thread's is the process's own).
constexpr int kDecodingNice = 5;
// Further below it, the decoders moved to key frames in case a jump needs
// them: speculative work, behind the jump asked for next (which waits for
// it only when it is moving a decoder to the key frame the jump needs).
constexpr int kParkingNice = 5;

// Lowers the calling thread's priority by `steps` of niceness (the threads
// it makes from now on inherit it).
void lowerThisThreadsPriority(int steps) {
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(now + steps, 19));
}

// The key frames' pictures could be decoded without the deblocking filter
// (they are shown only in passing, and nothing is decoded on from them), but
// the preview benchmark measures no gain from it on a screen recording.
constexpr bool kKeyPicturesSkipLoopFilter = false;

media::FrameGrabber::Options uprightPictures(int keptBuffers) {
  media::FrameGrabber::Options upright;
  upright.applyRotation = true;
  upright.keptBuffers = keptBuffers;
  upright.slicedDecoding = true;  // a jump's exact picture sooner from a recording
  return upright;
}

// A decoder to stand at key frames: decoding on the thread that asks.
media::FrameGrabber::Options parkedPictures(int keptBuffers) {
  media::FrameGrabber::Options options = uprightPictures(keptBuffers);
  options.decodingThreads = 1;
  return options;
}

// The pictures the decoder holds at most: those decoded ahead, the one the
// caller draws from, and the one being decoded.
constexpr int kPlayingBuffers = static_cast<int>(ScreenDecoder::kAheadPictures) + 3;

}  // namespace

// The key pass runs at the lowest priority, which no program may raise again, so a busy machine
// can hold a key frame's decoding up for minutes. While it is away decoding it touches only what
// it owns; the decoder going away meanwhile leaves it to end on its own instead of waiting for it
// (closing an editor or quitting would otherwise wait that long).
struct ScreenDecoder::KeyPass {
  std::mutex mutex;
  bool away = false;       // decoding, outside the decoder's state
  bool abandoned = false;  // the decoder has gone: the pass ends when it comes back
};

ScreenDecoder::ScreenDecoder()
    : thread_([this] { run(); }),
      keyPass_(std::make_shared<KeyPass>()),
      keyThread_([this, pass = keyPass_] { runKeyPictures(pass); }) {}

ScreenDecoder::~ScreenDecoder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  {
    // Away is set under mutex_ only while stopping_ is false, so the pass is either away now or
    // will see stopping_ without going away again.
    std::lock_guard pass(keyPass_->mutex);
    if (keyPass_->away) {
      keyPass_->abandoned = true;
      keyThread_.detach();
    }
  }
  if (keyThread_.joinable()) keyThread_.join();
  if (parkThread_.joinable()) parkThread_.join();
}

void ScreenDecoder::follow(const std::optional<std::filesystem::path>& file) {
  std::unique_lock lock(mutex_);
  if (file == path_) return;
  changed_.wait(lock, [&] { return !busy_ && !parkingBusy(); });
  path_ = file;
  grabber_.reset();
  queue_.clear();
  answered_.reset();
  naturalSize_ = {};
  duration_ = 0.0;
  position_.reset();
  keys_.clear();
  keyPictures_.clear();
  keysDone_ = true;
  parked_.clear();
  parkNear_.reset();
  lastJumpSpan_.reset();
  parks_ = false;
  ++generation_;
  if (!file) {
    changed_.notify_all();
    return;
  }
  // Opened on the decoder's thread, so that the threads the decoder and the
  // scaler make run at its priority.
  opening_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !opening_ || stopping_; });
}

void ScreenDecoder::open(std::unique_lock<std::mutex>& lock) {
  const std::filesystem::path file = *path_;
  lock.unlock();
  auto opened = media::FrameGrabber::open(file, uprightPictures(kPlayingBuffers));
  const auto info = media::probe(file);
  lock.lock();
  opening_ = false;
  changed_.notify_all();
  if (!opened.ok()) return;
  grabber_ = std::make_unique<media::FrameGrabber>(std::move(opened.value()));
  keys_ = grabber_->keyFrameTimes();
  keysDone_ = keys_.empty();
  parks_ = keys_.size() > 1 && !grabber_->decodesSlices();
  if (info.ok()) {
    if (info->duration) duration_ = info->duration->seconds();
    if (const media::TrackInfo* track = info->firstVideoTrack()) {
      const bool turned = track->rotation == 90 || track->rotation == 270;
      naturalSize_ = turned ? SizeD{static_cast<double>(track->height), static_cast<double>(track->width)}
                            : SizeD{static_cast<double>(track->width), static_cast<double>(track->height)};
    }
  }
}

bool ScreenDecoder::isOpen() const {
  std::lock_guard lock(mutex_);
  return grabber_ != nullptr;
}

SizeD ScreenDecoder::naturalSize() const {
  std::lock_guard lock(mutex_);
  return naturalSize_;
}

double ScreenDecoder::duration() const {
  std::lock_guard lock(mutex_);
  return duration_;
}

void ScreenDecoder::setSizeLimit(int maxWidth, int maxHeight) {
  std::lock_guard lock(mutex_);
  maxWidth_ = maxWidth;
  maxHeight_ = maxHeight;
  if (!limitSet_) {
    limitSet_ = true;
    changed_.notify_all();
  }
}

int ScreenDecoder::seeks() const {
  std::lock_guard lock(mutex_);
  return seeks_;
}

bool ScreenDecoder::covered(double time) const {
  for (const ScreenPicture& picture : queue_)
    if (picture.start <= time && time < picture.end) return true;
  return false;
}

std::optional<ScreenPicture> ScreenDecoder::pictureAt(
    double time, bool playing, const std::function<void(const ScreenPicture&)>& nearPicture) {
  std::unique_lock lock(mutex_);
  if (!grabber_ || !std::isfinite(time)) return std::nullopt;
  playing_ = playing;
  // Decoded already: the pictures before it are not needed any more.
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->start <= time && time < it->end) {
      queue_.erase(queue_.begin(), it);
      answered_ = queue_.front();
      changed_.notify_all();  // room to decode further ahead
      return answered_;
    }
  }
  // Unless prepare() asked for it already, the decoder is told now.
  if (!wanted_ || *wanted_ != time) {
    wanted_ = time;
    near_.reset();
    failed_ = false;
    nearShown_ = false;
  }
  nearWanted_ = static_cast<bool>(nearPicture);
  std::optional<ScreenPicture> kept;
  if (nearPicture) {
    if (const KeyPicture* key = keyPictureFor(time)) {
      kept = ScreenPicture{key->frame, key->start, 0.0, false};
      nearShown_ = true;
    }
  }
  changed_.notify_all();
  if (kept) {
    lock.unlock();
    nearPicture(*kept);
    lock.lock();
  }
  for (;;) {
    changed_.wait(lock, [&] { return near_ || !wanted_ || stopping_; });
    if (near_) {
      const ScreenPicture near = std::move(*near_);
      near_.reset();
      if (nearPicture) {
        lock.unlock();
        nearPicture(near);
        lock.lock();
      }
      continue;
    }
    if (stopping_ || failed_) return std::nullopt;
    // The decoder left the answer at the front of the queue.
    if (queue_.empty()) return std::nullopt;
    answered_ = queue_.front();
    return answered_;
  }
}

void ScreenDecoder::prepare(double time, bool playing) {
  std::lock_guard lock(mutex_);
  if (!grabber_ || !std::isfinite(time)) return;
  playing_ = playing;
  if (covered(time) || (wanted_ && *wanted_ == time)) return;
  wanted_ = time;
  near_.reset();
  failed_ = false;
  nearShown_ = false;
  nearWanted_ = false;
  changed_.notify_all();
}

std::optional<ScreenPicture> ScreenDecoder::pictureAhead(double time) const {
  std::unique_lock lock(mutex_);
  std::optional<ScreenPicture> found;
  changed_.wait(lock, [&] {
    if (stopping_ || !grabber_ || wanted_ || queue_.empty() || time < queue_.front().start) return true;
    for (const ScreenPicture& picture : queue_)
      if (picture.start <= time && time < picture.end) {
        found = picture;
        return true;
      }
    return !busy_ && !readsAhead();
  });
  return found;
}

std::optional<ScreenPicture> ScreenDecoder::pictureNear(double time) const {
  std::lock_guard lock(mutex_);
  if (!grabber_ || !std::isfinite(time)) return std::nullopt;
  if (const KeyPicture* key = keyPictureFor(time)) return ScreenPicture{key->frame, key->start, 0.0, false};
  if (!answered_) return std::nullopt;
  ScreenPicture last = *answered_;
  last.exact = last.start <= time && time < last.end;
  return last;
}

std::optional<ScreenPicture> ScreenDecoder::decode(std::unique_lock<std::mutex>& lock, double time,
                                                   double toleranceBefore, bool* repositioned) {
  busy_ = true;
  media::FrameGrabber& grabber = *grabber_;
  const int seeksBefore = grabber.seekCount();
  const int maxWidth = maxWidth_;
  const int maxHeight = maxHeight_;
  lock.unlock();
  grabber.setSizeLimit(maxWidth, maxHeight);
  auto decoded = grabber.pictureAt(time, toleranceBefore);
  std::optional<double> next;
  if (decoded.ok() && toleranceBefore == 0.0) next = grabber.nextFrameTime();
  const int seeks = grabber.seekCount();
  lock.lock();
  busy_ = false;
  seeks_ += seeks - seeksBefore;
  if (repositioned) *repositioned = seeks != seeksBefore;
  changed_.notify_all();
  if (!decoded.ok() || !*decoded || (*decoded)->empty()) return std::nullopt;
  ScreenPicture picture;
  picture.frame = std::move(decoded.value());
  picture.start = picture.frame->time.seconds();
  position_ = picture.start;
  picture.end = next.value_or(0.0);
  return picture;
}

bool ScreenDecoder::readsAhead() const {
  if (!grabber_ || !playing_ || queue_.empty() || queue_.size() >= kAheadPictures) return false;
  if (!(queue_.back().end > 0.0) || !std::isfinite(queue_.back().end)) return false;
  std::size_t bytes = 0;
  for (const ScreenPicture& picture : queue_) bytes += picture.frame->pixels.size();
  return bytes < kAheadBytes;
}

std::size_t ScreenDecoder::waitUntilIdle() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || (!busy_ && !wanted_ && !readsAhead()); });
  return queue_.empty() ? 0 : queue_.size() - 1;
}

void ScreenDecoder::run() {
  pthread_setname_np(pthread_self(), "preview-decode");
  // Behind the render thread, which draws from the pictures decoded ahead:
  // on a busy machine the frame asked for is drawn first and the reading
  // ahead catches up after it. A jump loses nothing by it: the render thread
  // waits for the decoders meanwhile.
  lowerThisThreadsPriority(kDecodingNice);
  std::unique_lock lock(mutex_);
  if (!stopping_) parkThread_ = std::thread([this] { runParking(); });
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || opening_ || wanted_ || readsAhead(); });
    if (stopping_) return;
    if (opening_) {
      open(lock);
      continue;
    }
    if (wanted_) {
      const double time = *wanted_;
      if (!grabber_) {
        failed_ = true;
        wanted_.reset();
        changed_.notify_all();
        continue;
      }
      // Keep what the read-ahead decoded for this time or after it.
      while (!queue_.empty() && queue_.front().end > 0.0 && queue_.front().end <= time) queue_.pop_front();
      if (!queue_.empty() && queue_.front().start > time) queue_.clear();
      if (covered(time)) {
        wanted_.reset();
        changed_.notify_all();
        continue;
      }
      queue_.clear();
      // A decoder being moved to the key frame that this jump decodes from
      // is there sooner than this one could decode it anew (unless the
      // answering one goes on to the time from where it stands).
      if (!grabber_->goesOnTo(time) && parkingFor(time)) {
        changed_.wait(lock, [&] { return stopping_ || !parkingFor(time); });
        if (stopping_) return;
        if (!wanted_ || *wanted_ != time || !grabber_) continue;
      }
      takeParkedFor(time);
      // A jump: the key frame's picture first, when the decoder repositions
      // and the caller shows it (unless the caller has the kept one).
      const bool nearFirst = nearWanted_ && !nearShown_;
      bool repositioned = false;
      std::optional<ScreenPicture> picture = decode(lock, time, nearFirst ? kAnyBefore : 0.0, &repositioned);
      const auto stillWanted = [&] { return wanted_ && *wanted_ == time; };
      if (nearFirst && picture && repositioned && picture->start < time) {
        picture->exact = false;
        if (stillWanted()) {
          near_ = std::move(picture);
          changed_.notify_all();
        }
        picture = decode(lock, time, 0.0);
      } else if (nearFirst && picture && picture->end == 0.0) {
        picture = decode(lock, time, 0.0);  // the same picture, with the next one's time
      }
      queue_.clear();
      if (picture) queue_.push_back(std::move(*picture));
      // Another time asked for meanwhile (prepare() again) is decoded next.
      if (!stillWanted()) continue;
      if (!picture) failed_ = true;
      wanted_.reset();
      if (picture && !playing_) {
        // Decoders are moved to key frames for a scrub: a jump to the key
        // frame's span of the one before or a span either side. After a
        // far jump the moving would only slow the next.
        const std::ptrdiff_t span = keySpan(time);
        const bool scrub = lastJumpSpan_ && std::abs(span - *lastJumpSpan_) <= 1;
        lastJumpSpan_ = span;
        if (scrub)
          parkNear_ = time;
        else
          parkNear_.reset();
      }
      changed_.notify_all();
    } else {
      const double next = queue_.back().end;
      std::optional<ScreenPicture> picture = decode(lock, next, 0.0);
      // Kept only when it follows on from the last (nothing jumped meanwhile);
      // a picture that does not (or none) ends the reading ahead there.
      if (!queue_.empty() && queue_.back().end == next) {
        if (picture && picture->start >= next - 1e-9)
          queue_.push_back(std::move(*picture));
        else
          queue_.back().end = std::numeric_limits<double>::infinity();
      }
      changed_.notify_all();
    }
  }
}

const ScreenDecoder::KeyPicture* ScreenDecoder::keyPictureFor(double time) const {
  if (keyPictures_.empty()) return nullptr;
  // The decoder starts from the last key frame of the index at or before the
  // time whose picture does not start after it.
  auto key = std::upper_bound(keys_.begin(), keys_.end(), time);
  while (key != keys_.begin()) {
    --key;
    const auto found = keyPictures_.find(*key);
    if (found == keyPictures_.end()) return nullptr;
    const KeyPicture& picture = found->second;
    if (picture.start > time) continue;
    // From where it stands the decoder goes on to the time without going
    // back: there is nothing to show in between.
    if (position_ && picture.start <= *position_ && *position_ <= time) return nullptr;
    return &picture;
  }
  return nullptr;
}

std::size_t ScreenDecoder::waitForKeyPictures() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || keysDone_; });
  return keyPictures_.size();
}

void ScreenDecoder::runKeyPictures(const std::shared_ptr<KeyPass>& pass) {
  // Out of the way of the decoding the preview waits for; the decoder's own
  // threads, made when it opens, inherit this.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  pthread_setname_np(pthread_self(), "preview-keys");
  std::unique_lock lock(mutex_);
  // Leaves the decoder's state (the lock held, stopping_ false) for work on what the pass owns.
  const auto goAway = [&] {
    {
      std::lock_guard away(pass->mutex);
      pass->away = true;
    }
    lock.unlock();
  };
  // Back from it: false when the decoder has gone meanwhile (nothing of it may be touched) or is
  // going; true with the lock held.
  const auto comeBack = [&] {
    {
      std::lock_guard back(pass->mutex);
      if (pass->abandoned) return false;
      pass->away = false;
    }
    lock.lock();
    return !stopping_;
  };
  int generation = -1;
  std::unique_ptr<media::FrameGrabber> grabber;
  std::size_t next = 0;
  std::size_t stride = 1;
  std::size_t bytes = 0;
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || (!keysDone_ && limitSet_ && !wanted_); });
    if (stopping_) return;
    if (generation != generation_) {
      generation = generation_;
      const std::filesystem::path path = *path_;
      goAway();
      grabber.reset();
      auto opened = media::FrameGrabber::open(path, uprightPictures(1));
      if (!comeBack()) return;
      if (generation != generation_) continue;
      if (!opened.ok()) {
        keysDone_ = true;
        changed_.notify_all();
        continue;
      }
      grabber = std::make_unique<media::FrameGrabber>(std::move(opened.value()));
      next = 0;
      stride = 1;
      bytes = 0;
    }
    if (next >= keys_.size()) {
      keysDone_ = true;
      grabber.reset();
      changed_.notify_all();
      continue;
    }
    const double key = keys_[next];
    const int maxWidth = maxWidth_;
    const int maxHeight = maxHeight_;
    goAway();
    grabber->setSizeLimit(maxWidth, maxHeight);
    auto picture = grabber->keyFramePicture(key, kKeyPicturesSkipLoopFilter);
    if (!comeBack()) return;
    if (generation != generation_) continue;
    if (picture.ok() && *picture && !(*picture)->empty()) {
      const std::size_t size = (*picture)->pixels.size();
      // Every stride-th key frame, so that those kept fit.
      if (keyPictures_.empty())
        stride = std::max<std::size_t>(1, (keys_.size() * size + kKeyPictureBytes - 1) / kKeyPictureBytes);
      if (bytes + size <= kKeyPictureBytes) {
        bytes += size;
        const double start = (*picture)->time.seconds();
        keyPictures_[key] = KeyPicture{std::move(picture.value()), start};
      }
    }
    next += stride;
  }
}

void ScreenDecoder::takeParkedFor(double time) {
  if (parked_.empty() || !grabber_) return;
  std::optional<double> nearest = grabber_->goesOnTo(time);
  Parked* chosen = nullptr;
  for (Parked& parked : parked_) {
    if (parked.busy || !parked.grabber) continue;
    const std::optional<double> stands = parked.grabber->goesOnTo(time);
    if (stands && (!nearest || *stands > *nearest)) {
      nearest = stands;
      chosen = &parked;
    }
  }
  if (!chosen) return;
  grabber_->releaseBuffers();
  std::swap(grabber_, chosen->grabber);
  chosen->key.reset();
  position_.reset();
  changed_.notify_all();
}

std::vector<double> ScreenDecoder::keysToPark() const {
  std::vector<double> wanted;
  if (!parks_ || !parkingAllowed_ || !parkNear_ || keys_.empty()) return wanted;
  const auto after = std::upper_bound(keys_.begin(), keys_.end(), *parkNear_);
  const std::size_t at = after == keys_.begin() ? 0 : static_cast<std::size_t>(after - keys_.begin()) - 1;
  // Its own span first: a step back within it needs its key frame again.
  wanted.push_back(keys_[at]);
  if (at + 1 < keys_.size()) wanted.push_back(keys_[at + 1]);
  if (at > 0) wanted.push_back(keys_[at - 1]);
  if (wanted.size() > kParkedDecoders) wanted.resize(kParkedDecoders);
  return wanted;
}

std::optional<std::pair<double, std::size_t>> ScreenDecoder::nextPark() const {
  const std::vector<double> wanted = keysToPark();
  for (const double key : wanted) {
    if (std::any_of(parked_.begin(), parked_.end(), [&](const Parked& p) { return p.key == key; })) continue;
    if (parked_.size() < kParkedDecoders) return std::pair{key, parked_.size()};
    for (std::size_t slot = 0; slot < parked_.size(); ++slot) {
      const Parked& parked = parked_[slot];
      if (!parked.busy &&
          (!parked.key || std::find(wanted.begin(), wanted.end(), *parked.key) == wanted.end()))
        return std::pair{key, slot};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::ptrdiff_t ScreenDecoder::keySpan(double time) const {
  return std::upper_bound(keys_.begin(), keys_.end(), time) - keys_.begin();
}

bool ScreenDecoder::parkingFor(double time) const {
  const auto after = std::upper_bound(keys_.begin(), keys_.end(), time);
  if (after == keys_.begin()) return false;
  const double key = *std::prev(after);
  return std::any_of(parked_.begin(), parked_.end(), [&](const Parked& p) { return p.busy && p.key == key; });
}

bool ScreenDecoder::parkingBusy() const {
  return std::any_of(parked_.begin(), parked_.end(), [](const Parked& p) { return p.busy; });
}

void ScreenDecoder::setKeepsDecodersAtKeyFrames(bool keep) {
  std::lock_guard lock(mutex_);
  parkingAllowed_ = keep;
  changed_.notify_all();
}

std::size_t ScreenDecoder::waitForParked() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || (!wanted_ && !parkingBusy() && !nextPark()); });
  return static_cast<std::size_t>(
      std::count_if(parked_.begin(), parked_.end(), [](const Parked& p) { return p.key.has_value(); }));
}

void ScreenDecoder::runParking() {
  pthread_setname_np(pthread_self(), "preview-park");
  lowerThisThreadsPriority(kParkingNice);
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<std::pair<double, std::size_t>> next;
    // Not while the answering decoder is at work: a jump or the reading
    // ahead comes first.
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      if (!grabber_ || opening_ || playing_ || wanted_ || busy_) return false;
      next = nextPark();
      return next.has_value();
    });
    if (stopping_) return;
    const auto [key, slot] = *next;
    // A time within the key frame's span (the index gives decoding times,
    // which the pictures' own may follow).
    const auto after = std::upper_bound(keys_.begin(), keys_.end(), key);
    const double within = after == keys_.end() ? key + 1e6 : *after - 1e-4;
    if (slot == parked_.size()) parked_.emplace_back();
    parked_[slot].busy = true;
    parked_[slot].key = key;
    std::unique_ptr<media::FrameGrabber> grabber = std::move(parked_[slot].grabber);
    const std::filesystem::path path = *path_;
    lock.unlock();
    bool ok = false;
    if (!grabber) {
      auto opened = media::FrameGrabber::open(path, parkedPictures(kPlayingBuffers));
      if (opened.ok()) grabber = std::make_unique<media::FrameGrabber>(std::move(opened.value()));
    }
    if (grabber) {
      grabber->releaseBuffers();
      ok = grabber->park(within).ok();
    }
    lock.lock();
    // follow() waits for this before it changes the file.
    parked_[slot].busy = false;
    if (ok) {
      parked_[slot].grabber = std::move(grabber);
    } else {
      parked_.erase(parked_.begin() + static_cast<std::ptrdiff_t>(slot));
      parks_ = false;  // no more tries on this file
    }
    changed_.notify_all();
  }
}

}  // namespace korvane::preview
