#pragma once

// Sinks that keep what capture sources deliver in memory, for testing a source on its own.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_sinks.h"

namespace korvane::test {

// Every picture as it came, with the buffer it came in kept.
class MemoryVideoSink : public VideoSink {
 public:
  struct Picture {
    SharedPicture picture;
    std::int64_t uptimeNs = 0;
  };

  void prepareVideo(int width, int height, int framesPerSecond) override {
    std::lock_guard lock(mutex_);
    prepared_.push_back({width, height});
    preparedRates_.push_back(framesPerSecond);
  }
  using VideoSink::writeVideoSample;
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override {
    std::lock_guard lock(mutex_);
    pictures_.push_back({std::move(picture), uptimeNs});
  }
  void notePicturesMissed(std::int64_t count) override {
    std::lock_guard lock(mutex_);
    missed_ += count;
  }

  std::vector<Picture> pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return pictures_.size();
  }
  std::vector<std::pair<int, int>> prepared() const {
    std::lock_guard lock(mutex_);
    return prepared_;
  }
  std::vector<int> preparedRates() const {
    std::lock_guard lock(mutex_);
    return preparedRates_;
  }
  // The pictures the source said it let pass.
  std::int64_t missed() const {
    std::lock_guard lock(mutex_);
    return missed_;
  }
  // Lets go of the pictures kept so far (their buffers go back to the source).
  void clear() {
    std::lock_guard lock(mutex_);
    pictures_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Picture> pictures_;
  std::vector<std::pair<int, int>> prepared_;
  std::vector<int> preparedRates_;
  std::int64_t missed_ = 0;
};

// Every block as it came, copied.
class MemoryAudioSink : public AudioSink {
 public:
  struct Block {
    std::vector<float> interleaved;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t uptimeNs = 0;
    std::int64_t frames() const {
      return channels ? static_cast<std::int64_t>(interleaved.size()) / channels : 0;
    }
  };

  void writeAudioSample(const CapturedAudio& audio) override {
    std::lock_guard lock(mutex_);
    blocks_.push_back({{audio.interleaved.begin(), audio.interleaved.end()},
                       audio.sampleRate,
                       audio.channels,
                       audio.uptimeNs});
  }
  std::vector<Block> blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Block> blocks_;
};

// The telemetry as it came.
class MemoryTelemetrySink : public TelemetrySink {
 public:
  void appendMouseMoves(std::span<const MouseMoveEvent> moves) override {
    std::lock_guard lock(mutex_);
    moves_.insert(moves_.end(), moves.begin(), moves.end());
  }
  void appendMouseClick(const MouseClickEvent& click) override {
    std::lock_guard lock(mutex_);
    clicks_.push_back(click);
  }
  void appendKeystroke(const KeystrokeEvent& keystroke) override {
    std::lock_guard lock(mutex_);
    keystrokes_.push_back(keystroke);
  }
  void writeCursorImage(const std::string& id, std::span<const std::uint8_t> png,
                        const CursorInfo& info) override {
    std::lock_guard lock(mutex_);
    images_[id] = {png.begin(), png.end()};
    infos_.push_back(info);
  }

  std::vector<MouseMoveEvent> moves() const {
    std::lock_guard lock(mutex_);
    return moves_;
  }
  std::vector<MouseClickEvent> clicks() const {
    std::lock_guard lock(mutex_);
    return clicks_;
  }
  std::vector<KeystrokeEvent> keystrokes() const {
    std::lock_guard lock(mutex_);
    return keystrokes_;
  }
  std::map<std::string, std::vector<std::uint8_t>> images() const {
    std::lock_guard lock(mutex_);
    return images_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<MouseMoveEvent> moves_;
  std::vector<MouseClickEvent> clicks_;
  std::vector<KeystrokeEvent> keystrokes_;
  std::map<std::string, std::vector<std::uint8_t>> images_;
  std::vector<CursorInfo> infos_;
};

// One of each, as the sinks of a recording.
struct MemorySinks {
  std::shared_ptr<MemoryVideoSink> display = std::make_shared<MemoryVideoSink>();
  std::shared_ptr<MemoryAudioSink> systemAudio = std::make_shared<MemoryAudioSink>();
  std::shared_ptr<MemoryAudioSink> microphone = std::make_shared<MemoryAudioSink>();
  std::shared_ptr<MemoryVideoSink> camera = std::make_shared<MemoryVideoSink>();
  std::shared_ptr<MemoryTelemetrySink> telemetry = std::make_shared<MemoryTelemetrySink>();

  CaptureSinks sinks() const { return CaptureSinks{display, systemAudio, microphone, camera, telemetry}; }
};

}  // namespace korvane::test
