#pragma once

#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/player/media_player.h"

namespace korvane {

// A player that plays nothing and runs on a manual clock, so that tests of
// the code driving players never wait: time moves only in advance(), which
// also delivers the observer callbacks falling due and the end of the item,
// in time order. It follows the rules of MediaPlayer exactly and records
// every call made to it.
class FakeMediaPlayer : public MediaPlayer {
  Q_OBJECT

 public:
  struct Call {
    enum class Kind { play, pause, setRate, setVolume, setMuted, seek };
    Kind kind = Kind::play;
    // setRate, setVolume: the value asked for; setMuted: 1 or 0; seek: the
    // time asked for, in seconds, before clamping.
    double value = 0;
    // seek: the tolerances asked for, in seconds.
    double toleranceBefore = 0;
    double toleranceAfter = 0;
    friend bool operator==(const Call&, const Call&) = default;
  };

  explicit FakeMediaPlayer(double durationSeconds, QObject* parent = nullptr);

  using MediaPlayer::seek;
  void play() override;
  void pause() override;
  void setRate(float rate) override;
  void setVolume(float volume) override;
  void setMuted(bool muted) override;
  void seek(media::MediaTime time, media::MediaTime toleranceBefore,
            media::MediaTime toleranceAfter) override;

  media::MediaTime currentTime() const override { return toPlayerTime(now_); }
  media::MediaTime duration() const override { return toPlayerTime(duration_); }
  double currentSeconds() const { return now_; }

  // Lets `seconds` of wall time pass: playback moves by seconds × rate, and
  // every callback and end that falls due is delivered, including the ones
  // that callbacks cause (a seek from a callback is honoured at once). The
  // callbacks owed for jumps, starts and stops since the last call are
  // delivered first, so advance(0) delivers those (and the end of an item
  // played from its end). Calls from inside a callback are ignored.
  void advance(double seconds);

  // Where seeks land: the target plus this offset, kept within the
  // tolerances of the call and within the item. 0 by default.
  void setSeekLandingOffset(double seconds) { landingOffset_ = seconds; }

  const std::vector<Call>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  int endCount() const { return endCount_; }

 protected:
  void startPlayback() override { jumped(); }
  void stopPlayback() override { jumped(); }
  void seekPlayback(double target, double toleranceBefore, double toleranceAfter) override;
  void observerAdded(std::uint64_t id) override;
  void observerRemoved(std::uint64_t id) override { schedule_.erase(id); }

 private:
  // The next due time of an observer is anchor + count × interval, counted
  // from its last re-anchoring so that no rounding builds up.
  struct Schedule {
    double anchor = 0;
    long long count = 1;
  };

  void jumped();
  double dueTime(std::uint64_t id) const;
  void deliverJump();

  double duration_ = 0;
  double now_ = 0;
  double landingOffset_ = 0;
  bool jumpPending_ = false;
  bool advancing_ = false;
  int endCount_ = 0;
  std::map<std::uint64_t, Schedule> schedule_;
  std::vector<Call> calls_;
};

// Makes fake players for the editor, taking each file's duration from its
// headers (0 when it cannot be read), and keeps them for the test to drive.
class FakeMediaPlayerFactory {
 public:
  struct Made {
    std::filesystem::path path;
    PlaybackMode mode = PlaybackMode::audio;
    QPointer<FakeMediaPlayer> player;  // null once the player is gone
  };

  MediaPlayerFactory factory();
  const std::vector<Made>& made() const { return *made_; }
  // The live player made last for `path`, or null.
  FakeMediaPlayer* playerFor(const std::filesystem::path& path) const;
  // Lets `seconds` of wall time pass for every live player, in steps of at
  // most `maxStep` so that the players stay within one step of each other.
  void advanceAll(double seconds, double maxStep = 1.0 / 120);

 private:
  std::shared_ptr<std::vector<Made>> made_ = std::make_shared<std::vector<Made>>();
};

}  // namespace korvane
