#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/audio_alignment.h"
#include "capture/capture_sinks.h"

namespace korvane {

// What the computer plays: the monitor source of PulseAudio's default sink (also served by
// PipeWire's PulseAudio service), as 48 kHz stereo float blocks, each stamped with the
// uptime (CLOCK_MONOTONIC) at which its first frame reached the monitor, which is when the
// sink played it, give or take the sink's few milliseconds of buffer (the monitor is asked
// for 10 ms fragments, which keeps the sink's buffer short). A sink with nothing to play
// sends nothing: blocks then resume with a later stamp. The stamps come from an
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

  std::string server_;
  std::shared_ptr<AudioSink> sink_;
  std::unique_ptr<Pulse> pulse_;
  std::atomic<bool> paused_{false};
  std::atomic<std::int64_t> blocksDelivered_{0};
  // The stream's own clock, on PulseAudio's thread: where the next block starts.
  AudioStreamClock clock_{kSampleRate};
  bool stoppedReported_ = false;
};

}  // namespace korvane
