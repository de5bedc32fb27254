#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_platform.h"
#include "platform/pulse/pulse_record_stream.h"

namespace korvane {

// The microphone of a recording: records the chosen PulseAudio source (or the default input)
// directly, at the source's own rate and channel count (at most two), raises every sample by
// kGain, limited to full scale, and hands the blocks to the microphone sink on PulseAudio's
// thread, stamped with the uptime of their first frame: the first block's capture time plus
// the frames the source gave before it (sources may deliver in bursts, ahead of or behind
// real time, so arrival times say little; see deliver()).
//
// The server's default source is never changed. While paused, blocks are dropped but still
// counted: the first block after a pause carries the time of its place, so the writer fills
// the paused span with silence and the file stays in step with the movie.
//
// Without any input (the default source is a monitor) the start is skipped, as for an input
// without a usable format: the recording goes on without a microphone file. An input that
// goes away while recording (unplugged, or the server ended) is reported as lost.
class PulseMicrophoneCapture : public AudioCaptureManager {
 public:
  static constexpr float kGain = 1.4f;

  PulseMicrophoneCapture(std::shared_ptr<AudioSink> sink, std::string server = {});
  ~PulseMicrophoneCapture() override;

  // Throws std::runtime_error when there is no server or the stream cannot be made.
  void startCapture(const std::optional<std::string>& deviceID) override;
  void stopCapture() override;
  void setPaused(bool paused) override { paused_ = paused; }

  // The input recorded from, once started (none after a skipped start).
  std::optional<AudioDeviceInfo> input() const { return input_; }

  // Frames the source gave since the start, kept or dropped.
  std::int64_t framesCaptured() const { return framesCaptured_; }

  // Multiplies `samples` by kGain in place, keeping them within ±1; a sample that is not a
  // number becomes silence.
  static void applyGain(std::span<float> samples);

 private:
  void deliver(const float* interleaved, std::int64_t frames, std::int64_t capturedNs);

  std::shared_ptr<AudioSink> sink_;
  std::string server_;
  std::unique_ptr<PulseRecordStream> stream_;
  std::optional<AudioDeviceInfo> input_;
  std::atomic<bool> paused_{false};
  // A block measured this much later than its counted place means lost frames.
  static constexpr std::int64_t kLostNs = 500'000'000;

  std::atomic<std::int64_t> framesCaptured_{0};
  // PulseAudio's thread only.
  bool anchored_ = false;
  std::int64_t anchorNs_ = 0;
  std::int64_t framesSinceAnchor_ = 0;
  std::vector<float> buffer_;
};

}  // namespace korvane
