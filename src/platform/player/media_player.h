#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/media/media_time.h"

namespace korvane {

// Handle of a periodic time observer, returned by addPeriodicTimeObserver()
// and given back to removeTimeObserver(). A default-made token is invalid.
class TimeObserverToken {
 public:
  TimeObserverToken() = default;
  bool isValid() const { return id_ != 0; }
  std::uint64_t id() const { return id_; }
  friend bool operator==(TimeObserverToken, TimeObserverToken) = default;

 private:
  friend class MediaPlayer;
  explicit TimeObserverToken(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

// Plays one media file (or stands in for one, see FakeMediaPlayer). Confined
// to the thread it lives on, normally the main thread: every call, every
// observer callback and the end signal happen there.
//
// Rules shared by every player:
// - Rate and play state are separate. setRate() only changes the speed (now
//   when playing, from the next play() when paused); it never starts or stops
//   playback. The rate lies in [kMinimumRate, kMaximumRate]; rates outside are
//   clamped, and zero, negative or non-finite rates are ignored.
// - seek() moves the playhead to a time within [0, duration()] and may land
//   anywhere within the given tolerances of it. currentTime() reports the
//   landing time right after the call, playing or not.
// - A periodic time observer is called with the current time every `interval`
//   of playback time while playing (interval / rate of wall time), and once
//   more whenever the time jumps (seek) and whenever playback starts or stops.
//   Callbacks come from the event loop, never from inside a call to the
//   player, and a removed observer is never called again.
// - When playback reaches the end of the file the player stops at duration()
//   and emits didPlayToEnd() once. A later play() from the end reaches the
//   end again at once and signals again.
class MediaPlayer : public QObject {
  Q_OBJECT

 public:
  using TimeCallback = std::function<void(media::MediaTime)>;

  static constexpr float kMinimumRate = 0.25f;
  static constexpr float kMaximumRate = 4.0f;
  // Volumes above 1 amplify the sound; the samples are clipped to full scale.
  static constexpr float kMaximumVolume = 3.0f;
  // Tolerance that lets the player land wherever is cheapest.
  static constexpr media::MediaTime kAnyTolerance{INT32_MAX, 1};
  static constexpr std::int32_t kTimescale = 600;

  explicit MediaPlayer(QObject* parent = nullptr);
  ~MediaPlayer() override;

  virtual void play();
  virtual void pause();
  bool isPlaying() const { return playing_; }

  virtual void setRate(float rate);
  float rate() const { return rate_; }

  // Linear gain in [0, kMaximumVolume]; values outside are clamped, NaN is
  // ignored. Mute silences the player without changing the volume.
  virtual void setVolume(float volume);
  float volume() const { return volume_; }
  virtual void setMuted(bool muted);
  bool isMuted() const { return muted_; }

  // Times are clamped to [0, duration()]; negative tolerances count as zero.
  virtual void seek(media::MediaTime time, media::MediaTime toleranceBefore, media::MediaTime toleranceAfter);
  void seek(media::MediaTime time) { seek(time, kAnyTolerance, kAnyTolerance); }

  // The playhead, in kTimescale.
  virtual media::MediaTime currentTime() const = 0;
  // Length of the item, in kTimescale (zero when the file could not be read).
  virtual media::MediaTime duration() const = 0;
  // Why the file cannot be played; empty when it can.
  virtual QString errorString() const { return {}; }

  // `interval` must be positive and `callback` set, else the token is invalid.
  virtual TimeObserverToken addPeriodicTimeObserver(media::MediaTime interval, TimeCallback callback);
  // Unknown or already removed tokens are ignored.
  virtual void removeTimeObserver(TimeObserverToken token);
  int timeObserverCount() const { return static_cast<int>(observers_.size()); }

 signals:
  // The item played to its end (not emitted for a pause or a seek).
  void didPlayToEnd();

 protected:
  struct Observer {
    double intervalSeconds = 0;
    TimeCallback callback;
  };

  // Hooks for the concrete players; the public methods have already updated
  // the state (isPlaying(), rate(), volume(), isMuted()) when they run.
  virtual void startPlayback() = 0;
  virtual void stopPlayback() = 0;
  virtual void rateChanged() {}
  virtual void gainChanged() {}
  // `target` lies in [0, duration()]; tolerances are not negative.
  virtual void seekPlayback(double target, double toleranceBefore, double toleranceAfter) = 0;
  virtual void observerAdded(std::uint64_t /*id*/) {}
  virtual void observerRemoved(std::uint64_t /*id*/) {}

  // Volume with mute applied.
  float gain() const { return muted_ ? 0.0f : volume_; }
  double durationSeconds() const { return duration().seconds(); }

  const std::map<std::uint64_t, Observer>& observers() const { return observers_; }
  // Calls one observer, if it still exists.
  void notifyObserver(std::uint64_t id, media::MediaTime time);
  // Calls every observer that exists now, in the order they were added; an
  // observer removed by an earlier callback is skipped.
  void notifyAllObservers(media::MediaTime time);
  // Playback ran to the end: marks the player stopped without calling
  // stopPlayback(). The caller then notifies the observers and emits
  // didPlayToEnd().
  void markStoppedAtEnd() { playing_ = false; }

  static media::MediaTime toPlayerTime(double seconds) {
    return media::MediaTime::fromSeconds(seconds, kTimescale);
  }

 private:
  bool playing_ = false;
  float rate_ = 1.0f;
  float volume_ = 1.0f;
  bool muted_ = false;
  std::uint64_t nextObserverId_ = 1;
  std::map<std::uint64_t, Observer> observers_;
};

// What a player does with its file's sound.
enum class PlaybackMode {
  // Decodes the first audio track and plays it; the clock follows the samples
  // actually played. A file without sound is played as clockOnly.
  audio,
  // Plays no sound, for the muted screen video that drives the editor's
  // clock: the clock runs on the monotonic system clock.
  clockOnly,
};

// Makes the player for a file; the editor takes one, so that tests can hand
// it fake players.
using MediaPlayerFactory =
    std::function<std::unique_ptr<MediaPlayer>(const std::filesystem::path& path, PlaybackMode mode)>;

}  // namespace korvane
