#include "editor/playback_clock.h"

namespace korvane {

void PlaybackClock::setCurrentTime(double time) {
  if (currentTime_ == time) return;
  currentTime_ = time;
  emit timeChanged(time);
}

void PlaybackClock::setIsPlaying(bool playing) {
  if (isPlaying_ == playing) return;
  isPlaying_ = playing;
  emit playingChanged(playing);
}

void PlaybackClock::setIsScrubbing(bool scrubbing) {
  isScrubbing_ = scrubbing;
}

void PlaybackClock::setScrubRate(float rate) {
  scrubRate_ = rate;
}

void PlaybackClock::setDuration(double duration) {
  if (duration_ == duration) return;
  duration_ = duration;
  emit durationChanged(duration);
}

}  // namespace korvane
