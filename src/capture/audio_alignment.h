#pragma once

// The one place that decides where captured audio lies in time, for every audio source of a
// recording (PulseAudio today, a PipeWire stream or a device later):
//
// - AudioStreamClock stamps the blocks of a stream that counts its frames: each block follows
//   the one before it on the stream's own clock, so the stamps carry no jitter; the clock
//   moves to an earlier measurement (measurements are late by however long they took, never
//   early) and starts again from the arrival time when the stream skipped (the sink went idle,
//   a hole, an underrun);
// - FirstPictureAlignment lines the system audio up with the movie: the audio file starts at
//   the instant of the movie's first picture, so that the two files match from their first
//   sample;
// - AudioPlacement decides, in the writer, whether a block simply follows the audio written
//   before it or is placed by its time stamp (a gap becomes silence);
// - SilenceFill keeps an audio file going to the end of the recording once its input is lost.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/capture_sinks.h"

namespace korvane {

// Stamps the blocks of one audio stream with the uptime of their first frame.
class AudioStreamClock {
 public:
  // A block measured this much later than where the stream's clock puts it starts the clock
  // again. Measurements come late by a few milliseconds (a source's fresh timing information
  // taken by a busy server, or the scheduling of the reading thread for a source that measures
  // arrivals), never early: one earlier than the clock moves the clock to it, one later by less
  // than this is lateness. PulseAudio's monitor delivers 10 ms fragments, so a real skip is at
  // least two of them.
  static constexpr std::int64_t kReanchorNs = 20'000'000;

  explicit AudioStreamClock(int sampleRate) : sampleRate_(sampleRate) {}

  // The stamp of a block of `frames` frames whose first frame was measured (from its arrival)
  // at `measuredNs`. A block the stream skipped over (a hole) is stamped all the same: it
  // moves the clock on.
  std::int64_t stamp(std::int64_t measuredNs, std::int64_t frames);

 private:
  int sampleRate_;
  bool anchored_ = false;
  std::int64_t anchorNs_ = 0;
  std::int64_t framesSinceAnchor_ = 0;
};

// Starts the system audio with the movie's first picture. Pictures go through video() to the
// movie's sink, sound through audio() to the audio file's sink; the first picture of at least
// 2 by 2 pixels (the one the movie starts with) fixes the start:
// - sound from before it is dropped, and a block that straddles it is cut at it;
// - when the first block after it comes later (the sink had nothing to play), silence fills
//   the file from the start up to the block.
// Later blocks pass as they come; AudioPlacement in the writer keeps them in step.
class FirstPictureAlignment {
 public:
  // Silence is handed on in blocks of at most this length, so that a long stretch does not
  // overflow the audio channel's queue or take one huge allocation.
  static constexpr double kSilenceBlockSeconds = 0.5;

  FirstPictureAlignment(std::shared_ptr<VideoSink> movie, std::shared_ptr<AudioSink> audio);

  // The sinks the source delivers into; they live as long as this object.
  const std::shared_ptr<VideoSink>& video() const { return video_; }
  const std::shared_ptr<AudioSink>& audio() const { return audio_; }

  // The uptime of the movie's first picture; -1 before it.
  std::int64_t firstPictureNs() const { return firstPictureNs_; }
  // Fixes the start before the first picture comes, for a source that stamps its first
  // picture with this uptime whenever it has one: the sound from here on is kept, and kept
  // when no picture comes at all. Does nothing once the start is fixed.
  void beginAt(std::int64_t uptimeNs);

 private:
  class Video;
  class Audio;

  void pictureArrived(int width, int height, std::int64_t uptimeNs);
  void audioArrived(const CapturedAudio& block);

  std::shared_ptr<VideoSink> movie_;
  std::shared_ptr<AudioSink> audioFile_;
  std::shared_ptr<VideoSink> video_;
  std::shared_ptr<AudioSink> audio_;
  std::atomic<std::int64_t> firstPictureNs_{-1};
  bool audioBegun_ = false;  // the audio thread's
};

// Keeps an audio file in step with the movie once its input went away (unplugged): passes
// every block on, noting where the sound handed on ends, and fillUntil() hands on silence from
// there up to an uptime. The silence goes as one block of at most kSilenceBlockSeconds at its
// end, stamped where it lies: the writer places it by its stamp and makes the stretch before
// it silence, however long, without holding it in memory.
class SilenceFill : public AudioSink {
 public:
  static constexpr double kSilenceBlockSeconds = 0.5;

  explicit SilenceFill(std::shared_ptr<AudioSink> next) : next_(std::move(next)) {}

  void writeAudioSample(const CapturedAudio& audio) override;
  // Nothing before the first block (no file was begun) or up to where the sound already reaches.
  void fillUntil(std::int64_t uptimeNs);

 private:
  std::mutex mutex_;
  const std::shared_ptr<AudioSink> next_;
  bool begun_ = false;
  int sampleRate_ = 0;
  int channels_ = 0;
  std::int64_t endNs_ = 0;
  std::vector<float> silence_;
};

// Where the writer puts each block of one audio file.
class AudioPlacement {
 public:
  // A block whose stamp is this far from where the written audio ends is placed by its stamp;
  // closer ones simply follow. A stream's blocks come from an AudioStreamClock, which stamps
  // them one after the other without jitter, moves back by a few milliseconds to a better
  // measurement, and otherwise moves only when it starts again, by more than its kReanchorNs:
  // whenever it does (a sink that went quiet and resumed, a skip), the block is placed where
  // it belongs, so the file stays within 20 ms of the movie. The
  // tolerance only keeps stamps a rounding apart from cutting clicks into the sound.
  static constexpr std::int64_t kDriftToleranceNs = 15'000'000;
  static_assert(kDriftToleranceNs < AudioStreamClock::kReanchorNs);

  // The file's first block at `firstNs`.
  void begin(int sampleRate, std::int64_t firstNs);
  // The frame (from the file's start) at which the block stamped `uptimeNs` goes, when it is
  // to be placed by its stamp; none when it follows on.
  std::optional<std::int64_t> placeAt(std::int64_t uptimeNs) const;
  // The block was written from `startFrame` on (the end of the audio when it followed on).
  void written(std::int64_t startFrame, std::int64_t frames);
  // The end of the written audio, in frames from the file's start.
  std::int64_t framesPlaced() const { return framesPlaced_; }

 private:
  int sampleRate_ = 0;
  std::int64_t firstNs_ = 0;
  std::int64_t framesPlaced_ = 0;
};

}  // namespace korvane
