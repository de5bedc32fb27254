#include "platform/player/fake_media_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/media/media_info.h"

namespace korvane {

namespace {

// Due times closer than this to the target of an advance count as reached, so
// that thirty steps of 1/30 s land on the thirtieth callback.
constexpr double kEpsilon = 1e-9;

}  // namespace

FakeMediaPlayer::FakeMediaPlayer(double durationSeconds, QObject* parent)
    : MediaPlayer(parent), duration_(std::isfinite(durationSeconds) ? std::max(0.0, durationSeconds) : 0.0) {}

void FakeMediaPlayer::play() {
  calls_.push_back({Call::Kind::play});
  MediaPlayer::play();
}

void FakeMediaPlayer::pause() {
  calls_.push_back({Call::Kind::pause});
  MediaPlayer::pause();
}

void FakeMediaPlayer::setRate(float rate) {
  calls_.push_back({Call::Kind::setRate, rate});
  MediaPlayer::setRate(rate);
}

void FakeMediaPlayer::setVolume(float volume) {
  calls_.push_back({Call::Kind::setVolume, volume});
  MediaPlayer::setVolume(volume);
}

void FakeMediaPlayer::setMuted(bool muted) {
  calls_.push_back({Call::Kind::setMuted, muted ? 1.0 : 0.0});
  MediaPlayer::setMuted(muted);
}

void FakeMediaPlayer::seek(media::MediaTime time, media::MediaTime toleranceBefore,
                           media::MediaTime toleranceAfter) {
  const auto seconds = [](media::MediaTime t) { return t.timescale > 0 ? t.seconds() : 0.0; };
  calls_.push_back({Call::Kind::seek, seconds(time), seconds(toleranceBefore), seconds(toleranceAfter)});
  MediaPlayer::seek(time, toleranceBefore, toleranceAfter);
}

void FakeMediaPlayer::seekPlayback(double target, double toleranceBefore, double toleranceAfter) {
  const double landing =
      std::clamp(target + landingOffset_, target - toleranceBefore, target + toleranceAfter);
  now_ = std::clamp(landing, 0.0, duration_);
  jumped();
}

void FakeMediaPlayer::observerAdded(std::uint64_t id) {
  schedule_[id] = Schedule{now_, 1};
}

void FakeMediaPlayer::jumped() {
  jumpPending_ = true;
  for (auto& entry : schedule_) entry.second = Schedule{now_, 1};
}

double FakeMediaPlayer::dueTime(std::uint64_t id) const {
  const auto schedule = schedule_.find(id);
  const auto observer = observers().find(id);
  if (schedule == schedule_.end() || observer == observers().end()) {
    return std::numeric_limits<double>::infinity();
  }
  return schedule->second.anchor +
         static_cast<double>(schedule->second.count) * observer->second.intervalSeconds;
}

void FakeMediaPlayer::deliverJump() {
  // Callbacks may seek, play or pause again; each such jump is owed one more
  // delivery.
  while (jumpPending_) {
    jumpPending_ = false;
    notifyAllObservers(currentTime());
  }
}

void FakeMediaPlayer::advance(double seconds) {
  if (advancing_) return;
  advancing_ = true;
  double remaining = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
  deliverJump();
  while (isPlaying()) {
    const double rate = this->rate();
    std::uint64_t nextId = 0;
    double nextDue = std::numeric_limits<double>::infinity();
    for (const auto& entry : schedule_) {
      const double due = dueTime(entry.first);
      if (due < nextDue) {
        nextDue = due;
        nextId = entry.first;
      }
    }
    const double untilDue = (nextDue - now_) / rate;
    const double untilEnd = (duration_ - now_) / rate;
    if (std::min(untilDue, untilEnd) > remaining + kEpsilon) {
      now_ = std::min(duration_, now_ + remaining * rate);
      break;
    }
    if (untilDue <= untilEnd) {
      remaining = std::max(0.0, remaining - std::max(0.0, untilDue));
      now_ = std::min(duration_, nextDue);
      ++schedule_[nextId].count;
      notifyObserver(nextId, currentTime());
    } else {
      remaining = std::max(0.0, remaining - std::max(0.0, untilEnd));
      now_ = duration_;
      markStoppedAtEnd();
      ++endCount_;
      notifyAllObservers(currentTime());
      emit didPlayToEnd();
    }
    deliverJump();
  }
  advancing_ = false;
}

MediaPlayerFactory FakeMediaPlayerFactory::factory() {
  std::shared_ptr<std::vector<Made>> made = made_;
  return [made](const std::filesystem::path& path, PlaybackMode mode) -> std::unique_ptr<MediaPlayer> {
    double seconds = 0;
    if (const auto info = media::probe(path); info.ok() && info->duration)
      seconds = info->duration->seconds();
    auto player = std::make_unique<FakeMediaPlayer>(seconds);
    made->push_back(Made{path, mode, player.get()});
    return player;
  };
}

FakeMediaPlayer* FakeMediaPlayerFactory::playerFor(const std::filesystem::path& path) const {
  for (auto it = made_->rbegin(); it != made_->rend(); ++it) {
    if (it->path == path && it->player) return it->player;
  }
  return nullptr;
}

void FakeMediaPlayerFactory::advanceAll(double seconds, double maxStep) {
  double remaining = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
  maxStep = maxStep > 0 ? maxStep : remaining;
  do {
    const double step = std::min(remaining, maxStep);
    // Players made by callbacks during the step join in the next one.
    const std::size_t count = made_->size();
    for (std::size_t i = 0; i < count; ++i) {
      if (FakeMediaPlayer* player = (*made_)[i].player) player->advance(step);
    }
    remaining -= step;
  } while (remaining > kEpsilon);
}

}  // namespace korvane
