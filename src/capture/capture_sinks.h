#pragma once

// Where capture sources deliver what they capture. A source knows only these interfaces:
// the session writer implements them for the files of a recording, and further sinks (the
// microphone's level meter, the camera preview, the alignment of system audio with the
// movie, an in-memory sink in tests) take or pass on the same samples.
//
// Sinks are called from the sources' own threads, each channel from one thread at a time;
// a sink must not keep a source waiting longer than it takes to queue the sample.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capture/cursor_data.h"
#include "capture/shared_picture.h"
#include "model/telemetry.h"
#include "platform/media/video_frame.h"

namespace korvane {

// A block of captured audio: interleaved float samples with the uptime of its first frame.
struct CapturedAudio {
  std::span<const float> interleaved;
  int sampleRate = 48000;
  int channels = 2;
  std::int64_t uptimeNs = 0;  // CLOCK_MONOTONIC, see uptimeNanoseconds()

  std::int64_t frameCount() const {
    return channels > 0 ? static_cast<std::int64_t>(interleaved.size()) / channels : 0;
  }
};

// Pictures of one video channel (32-bit BGRA), each with the uptime at which it was captured.
class VideoSink {
 public:
  virtual ~VideoSink() = default;
  // The size of the pictures to come and the most of them a second the source delivers (0 when
  // it does not know), told before the first when the source knows them, so a sink that sets
  // itself up for them can do so ahead. Does nothing by default.
  virtual void prepareVideo(int width, int height, int framesPerSecond);
  // A picture in the source's buffer, valid only during the call: a sink that keeps it copies it.
  // By default copied into a buffer of its own and handed on as a SharedPicture.
  virtual void writeVideoSample(const media::ImageView& image, std::int64_t uptimeNs);
  // A picture handed over with its buffer, which the sink may keep (see SharedPicture).
  virtual void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) = 0;
  // A source that reads at a fixed rate tells of the pictures it let pass since its last
  // picture: ticks it missed because it was not scheduled in time or waited for the sink. Does
  // nothing by default.
  virtual void notePicturesMissed(std::int64_t count);
};

// Blocks of one audio channel.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // `audio.interleaved` is valid only during the call.
  virtual void writeAudioSample(const CapturedAudio& audio) = 0;
};

// Pointer moves, clicks, keystrokes and cursor images.
class TelemetrySink {
 public:
  virtual ~TelemetrySink() = default;
  virtual void appendMouseMoves(std::span<const MouseMoveEvent> moves) = 0;
  virtual void appendMouseClick(const MouseClickEvent& click) = 0;
  virtual void appendKeystroke(const KeystrokeEvent& keystroke) = 0;
  // The image of the cursor `id` (PNG) and what is known of it.
  virtual void writeCursorImage(const std::string& id, std::span<const std::uint8_t> pngData,
                                const CursorInfo& info) = 0;
};

// Where the sources of one recording deliver. A source takes the sinks it needs; a sink left
// empty takes nothing (a source skips it).
struct CaptureSinks {
  std::shared_ptr<VideoSink> display;      // the screen or the device's screen
  std::shared_ptr<AudioSink> systemAudio;  // what the computer (or the device) plays
  std::shared_ptr<AudioSink> microphone;
  std::shared_ptr<VideoSink> camera;  // the camera check's frames
  std::shared_ptr<TelemetrySink> telemetry;
};

// Hands every block to each of its sinks in turn.
class AudioFanOut : public AudioSink {
 public:
  explicit AudioFanOut(std::vector<std::shared_ptr<AudioSink>> sinks) : sinks_(std::move(sinks)) {}
  void writeAudioSample(const CapturedAudio& audio) override {
    for (const auto& sink : sinks_)
      if (sink) sink->writeAudioSample(audio);
  }

 private:
  std::vector<std::shared_ptr<AudioSink>> sinks_;
};

}  // namespace korvane
