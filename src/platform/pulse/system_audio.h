#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/audio_alignment.h"
#include "capture/capture_sinks.h"

struct pa_timing_info;

namespace korvane {

// What the computer plays: the monitor source of PulseAudio's default sink (also served by
// PipeWire's PulseAudio service), as 48 kHz stereo float blocks, each stamped with the
// uptime (CLOCK_MONOTONIC) at which its first frame sounds, that is, when the sink plays it,
// from the stream's timing information (the sink's buffer, the monitor's hold-back and the
// server's buffer; see soundsAt()). Blocks wait in the stream until that information is
// current: at the start and after every skip (suspend, move, overflow). A sink with nothing
// to play sends nothing: blocks then resume with a later stamp. The stamps go through an
// AudioStreamClock (see audio_alignment.h).
//
// The application's own sound is not left out: PulseAudio's monitor has no such filter.
class SystemAudioCapture {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

  // `server` names the PulseAudio server (empty: the default one); `sink` receives the blocks
  // on PulseAudio's thread.
  SystemAudioCapture(std::string server, std::shared_ptr<AudioSink> sink);
  ~SystemAudioCapture();
  SystemAudioCapture(const SystemAudioCapture&) = delete;
  SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

  // Connects and starts recording; throws std::runtime_error when the server or its monitor
  // source cannot be had.
  void start();
  // Stops; safe to call twice and after a failed start.
  void stop();
  // While paused, blocks are dropped.
  void setPaused(bool paused) { paused_ = paused; }

  // Blocks handed to the sink so far.
  std::int64_t blocksDelivered() const { return blocksDelivered_; }

 private:
  struct Pulse;

  void handleReadable();
  void handleStreamState();
  void askForTiming();
  static std::int64_t soundsAt(const pa_timing_info& timing);

  static constexpr std::int64_t kFrameBytes = sizeof(float) * kChannels;

  std::string server_;
  std::shared_ptr<AudioSink> sink_;
  std::unique_ptr<Pulse> pulse_;
  std::atomic<bool> paused_{false};
  std::atomic<std::int64_t> blocksDelivered_{0};
  // The stream's own clock, on PulseAudio's thread: where the next block starts.
  AudioStreamClock clock_{kSampleRate};
  // The stream's timing information is current (taken since the stream last skipped).
  bool timed_ = false;
  bool timingAsked_ = false;
  bool stoppedReported_ = false;
};

}  // namespace korvane
