#pragma once

// One record stream from a PulseAudio source, as 32-bit float blocks handed to a callback on
// the client's thread. The microphone and the level meter both record this way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "capture/audio_devices.h"

struct pa_stream;

namespace korvane {

class PulseClient;

class PulseRecordStream {
 public:
  struct Options {
    std::string server;                 // empty: the default server
    std::optional<std::string> source;  // the source's name; none: the server's default input
    // The format asked for; 0 takes the source's own rate, or its channels (at most two).
    int sampleRate = 0;
    int channels = 0;
    // Each value is the peak of the source over 1/sampleRate s (PulseAudio's peak detection).
    bool peakDetect = false;
    double fragmentSeconds = 0.02;
    std::string streamName = "Korvane input";
  };

  // A block: `interleaved` null for a hole in the stream; `capturedNs` is the uptime at which
  // its first frame was taken, as well as the stream knows (see PulseRecordStream.cpp).
  using BlockHandler =
      std::function<void(const float* interleaved, std::int64_t frames, std::int64_t capturedNs)>;

  // Finds the source: a named source that the server does not have falls back to its default
  // input. Throws std::runtime_error when there is no server; `input()` is empty when there
  // is no input at all (the default source is a monitor, or has no usable format).
  explicit PulseRecordStream(Options options);
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  // The input recorded from, with the format of the stream (not of the source).
  const std::optional<AudioDeviceInfo>& input() const { return input_; }

  // Why a started stream ended by itself: the source went away (unplugged, its module
  // unloaded) or the connection to the server broke (the server ended or restarted).
  using EndHandler = std::function<void(const std::string& reason)>;

  // Starts recording into `handler`; throws std::runtime_error when the stream cannot be made.
  // Does nothing without an input. When the stream later ends by itself, `ended` is called
  // once on the client's thread (no block follows) and ended() holds from then on.
  void start(BlockHandler handler, EndHandler ended = {});
  // Stops; no block is handed over once it returns. Safe to call twice.
  void stop();

  // The started stream ended by itself; a stop() asked for does not count.
  bool ended() const { return ended_.load(); }

 private:
  void handleState();
  void handleReadable();
  std::int64_t capturedAt(std::int64_t now) const;

  Options options_;
  std::unique_ptr<PulseClient> client_;
  std::optional<AudioDeviceInfo> input_;
  pa_stream* stream_ = nullptr;
  BlockHandler handler_;
  EndHandler endHandler_;
  bool running_ = false;  // under the loop's lock: started, not yet stopped
  std::atomic<bool> ended_{false};
  std::size_t frameBytes_ = 0;
};

}  // namespace korvane
