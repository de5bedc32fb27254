#include "platform/player/media_player.h"

#include <algorithm>
#include <cmath>

namespace korvane {

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent) {}

MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::play() {
  if (playing_) return;
  playing_ = true;
  startPlayback();
}

void MediaPlayer::pause() {
  if (!playing_) return;
  playing_ = false;
  stopPlayback();
}

void MediaPlayer::setRate(float rate) {
  if (!std::isfinite(rate) || rate <= 0.0f) return;
  rate = std::clamp(rate, kMinimumRate, kMaximumRate);
  if (rate == rate_) return;
  rate_ = rate;
  rateChanged();
}

void MediaPlayer::setVolume(float volume) {
  if (std::isnan(volume)) return;
  volume = std::clamp(volume, 0.0f, kMaximumVolume);
  if (volume == volume_) return;
  volume_ = volume;
  gainChanged();
}

void MediaPlayer::setMuted(bool muted) {
  if (muted == muted_) return;
  muted_ = muted;
  gainChanged();
}

void MediaPlayer::seek(media::MediaTime time, media::MediaTime toleranceBefore,
                       media::MediaTime toleranceAfter) {
  double target = time.timescale > 0 ? time.seconds() : 0.0;
  if (!std::isfinite(target) || target < 0) target = 0;
  target = std::min(target, durationSeconds());
  const auto tolerance = [](media::MediaTime t) {
    const double seconds = t.timescale > 0 ? t.seconds() : 0.0;
    return std::isnan(seconds) ? 0.0 : std::max(0.0, seconds);
  };
  seekPlayback(target, tolerance(toleranceBefore), tolerance(toleranceAfter));
}

TimeObserverToken MediaPlayer::addPeriodicTimeObserver(media::MediaTime interval, TimeCallback callback) {
  if (interval.timescale <= 0 || interval.value <= 0 || !callback) return {};
  const std::uint64_t id = nextObserverId_++;
  observers_.emplace(id, Observer{interval.seconds(), std::move(callback)});
  observerAdded(id);
  return TimeObserverToken(id);
}

void MediaPlayer::removeTimeObserver(TimeObserverToken token) {
  if (observers_.erase(token.id_) > 0) observerRemoved(token.id_);
}

void MediaPlayer::notifyObserver(std::uint64_t id, media::MediaTime time) {
  const auto it = observers_.find(id);
  if (it == observers_.end()) return;
  // A copy, so that the callback may remove its own observer.
  const TimeCallback callback = it->second.callback;
  callback(time);
}

void MediaPlayer::notifyAllObservers(media::MediaTime time) {
  std::vector<std::uint64_t> ids;
  ids.reserve(observers_.size());
  for (const auto& entry : observers_) ids.push_back(entry.first);
  for (const std::uint64_t id : ids) notifyObserver(id, time);
}

}  // namespace korvane
