#pragma once

// Word of changes to PulseAudio's inputs: a microphone plugged in or out, a source loaded or
// unloaded, the default source changed.

#include <functional>
#include <memory>
#include <string>

namespace korvane {

class PulseClient;

class AudioInputWatch {
 public:
  // Connects to `server` (empty: the default server) and calls `changed` after every change
  // of its sources or of the server's defaults, on the connection's own thread, until the watch
  // is dropped; also once when the server goes away. Throws std::runtime_error when the server
  // cannot be reached.
  AudioInputWatch(const std::string& server, std::function<void()> changed);
  ~AudioInputWatch();
  AudioInputWatch(const AudioInputWatch&) = delete;
  AudioInputWatch& operator=(const AudioInputWatch&) = delete;

 private:
  std::function<void()> changed_;
  std::unique_ptr<PulseClient> client_;
};

}  // namespace korvane
