#pragma once

// The audio inputs that PulseAudio knows: every source but the monitors of outputs, in the
// server's order. `server` names the server (empty: the default one).

#include <optional>
#include <string>
#include <vector>

#include "capture/audio_devices.h"

namespace korvane {

// Never fails: without a server the list is empty.
std::vector<AudioDeviceInfo> availableInputDevices(const std::string& server = {});
// The source the server records from by default, when it is an input (not a monitor).
std::optional<AudioDeviceInfo> defaultInputDevice(const std::string& server = {});
// The input with this id (source name), if the server has it.
std::optional<AudioDeviceInfo> inputDevice(const std::string& id, const std::string& server = {});

}  // namespace korvane
