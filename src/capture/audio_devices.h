#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// One audio input (a PulseAudio source that is not a monitor of an output).
struct AudioDeviceInfo {
  std::string id;    // the source's name: stable across restarts, what a recording is told to use
  std::string name;  // the source's description, for people
  std::uint32_t audioDeviceID = 0;  // the server's index for the source, valid while it exists
  int sampleRate = 0;               // the source's own format
  int channels = 0;

  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

}  // namespace korvane
