#pragma once

// The playhead and the transport: where playback stands, whether it plays,
// whether the sound of a scrub runs and at which rate, and how long the
// recording is. The editor state owns one and moves it (following the screen
// movie's player while playing, seeking, playing and pausing); views that
// show time listen to it alone, so a tick of playback reaches nothing else.
//
// Each setter stores and signals only when the value differs.

#include <QObject>

namespace korvane {

class PlaybackClock : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  double currentTime() const { return currentTime_; }
  bool isPlaying() const { return isPlaying_; }
  // True from the first paused seek of a drag until its sound stops.
  bool isScrubbing() const { return isScrubbing_; }
  // 1 while a scrub moves forward, -1 backward.
  float scrubRate() const { return scrubRate_; }
  // The screen recording's length; 0 until it is known.
  double duration() const { return duration_; }

  void setCurrentTime(double time);
  void setIsPlaying(bool playing);
  void setIsScrubbing(bool scrubbing);
  void setScrubRate(float rate);
  void setDuration(double duration);

 signals:
  void timeChanged(double time);
  void playingChanged(bool playing);
  void durationChanged(double duration);

 private:
  double currentTime_ = 0.0;
  bool isPlaying_ = false;
  bool isScrubbing_ = false;
  float scrubRate_ = 1.0f;
  double duration_ = 0.0;
};

}  // namespace korvane
