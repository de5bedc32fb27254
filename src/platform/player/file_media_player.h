#pragma once

#include <QAudioDevice>
#include <QTimer>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/media/audio_decoder.h"
#include "platform/player/media_player.h"

namespace korvane {

// The player of a media file. In PlaybackMode::audio it decodes the file's
// first audio track with the media layer, stretches it to the rate without
// changing its pitch, and plays it through a QAudioSink on the default output
// device (PulseAudio). Its clock follows the samples the device has taken:
// frames written minus the frames still waiting in the output buffer, mapped
// back to media time. In PlaybackMode::clockOnly, for a file without sound,
// or when no output device can be opened, it plays nothing and its clock runs
// on the monotonic system clock.
//
// A seek while playing takes effect for the next frame written; the frames
// already buffered (about a seventh of a second) still play, and the clock
// reads the seek's target until they have. A rate change applies from the
// next frame written in the same way, without a jump, and so do volume and
// mute: the gain is applied to the samples as they are written (the device's
// own volume stays at 1), so that volumes above 1 amplify, clipped to full
// scale.
//
// A file that cannot be read gives a player whose item is empty: duration 0,
// an errorString(), and play() reaches the end at once.
class FileMediaPlayer : public MediaPlayer {
  Q_OBJECT

 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

  FileMediaPlayer(std::filesystem::path path, PlaybackMode mode, QObject* parent = nullptr);
  ~FileMediaPlayer() override;

  // Makes FileMediaPlayers.
  static MediaPlayerFactory factory();

  using MediaPlayer::seek;
  media::MediaTime currentTime() const override;
  media::MediaTime duration() const override { return toPlayerTime(duration_); }
  QString errorString() const override { return error_; }

  // The device the sound goes to, from the next play(); the system's default
  // output when null (the default).
  void setOutputDevice(const QAudioDevice& device) { outputDevice_ = device; }

  // Whether the player decodes sound (audio mode and a readable audio track).
  bool hasSound() const { return decoder_.has_value(); }
  // Whether the current run of playback sends sound to an output device.
  bool isSendingSound() const;

 protected:
  void startPlayback() override;
  void stopPlayback() override;
  void rateChanged() override;
  void seekPlayback(double target, double toleranceBefore, double toleranceAfter) override;
  void observerAdded(std::uint64_t id) override;
  void observerRemoved(std::uint64_t id) override;

 private:
  struct Run;

  void beginRun(double position);
  void endRun();
  void pump();
  void feed();
  bool refill();
  void restartDecoding(double position);
  void finishAtEnd();
  std::int64_t playedFrames() const;
  double runTime() const;
  void queueJumpDelivery();
  void startObserverTimer(std::uint64_t id);
  void restartObserverTimers();

  std::filesystem::path path_;
  PlaybackMode mode_;
  double duration_ = 0;
  QString error_;
  std::optional<media::AudioDecoder> decoder_;
  QAudioDevice outputDevice_;
  double pausedTime_ = 0;
  std::unique_ptr<Run> run_;
  QTimer pumpTimer_;
  std::map<std::uint64_t, QTimer*> observerTimers_;  // children of the player
  bool jumpDeliveryQueued_ = false;
};

}  // namespace korvane
