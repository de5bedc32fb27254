#include "platform/pulse/audio_input_devices.h"

#include <pulse/pulseaudio.h>

#include <QDebug>
#include <QLoggingCategory>

#include <exception>

#include "platform/pulse/pulse_client.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcAudioDevices, "korvane.pulse.devices")

namespace {

struct Listing {
  const PulseClient* client = nullptr;
  std::vector<AudioDeviceInfo> devices;
  std::string defaultSource;
};

AudioDeviceInfo deviceOf(const pa_source_info& info) {
  AudioDeviceInfo device;
  device.id = info.name ? info.name : "";
  device.name = info.description && *info.description ? info.description : device.id;
  device.audioDeviceID = info.index;
  device.sampleRate = static_cast<int>(info.sample_spec.rate);
  device.channels = info.sample_spec.channels;
  return device;
}

// The inputs, and the default source's name; empty when the server cannot be had.
Listing list(const std::string& server) {
  Listing listing;
  try {
    PulseClient client(server, "Korvane device list");
    listing.client = &client;
    PulseClient::Lock lock(client);
    client.wait(pa_context_get_source_info_list(
        client.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          auto& l = *static_cast<Listing*>(data);
          if (eol != 0) {
            l.client->signal();
            return;
          }
          // A monitor records what an output plays: it is no input. A source without
          // channels or rate cannot be recorded.
          if (!info || info->monitor_of_sink != PA_INVALID_INDEX || !info->name) return;
          if (info->sample_spec.rate == 0 || info->sample_spec.channels == 0) return;
          l.devices.push_back(deviceOf(*info));
        },
        &listing));
    client.wait(pa_context_get_server_info(
        client.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
          auto& l = *static_cast<Listing*>(data);
          if (info && info->default_source_name) l.defaultSource = info->default_source_name;
          l.client->signal();
        },
        &listing));
    listing.client = nullptr;
  } catch (const std::exception& e) {
    qCInfo(lcAudioDevices).noquote() << "AudioDeviceInfo: no input list:" << e.what();
    listing = {};
  }
  return listing;
}

}  // namespace

std::vector<AudioDeviceInfo> availableInputDevices(const std::string& server) {
  return list(server).devices;
}

std::optional<AudioDeviceInfo> defaultInputDevice(const std::string& server) {
  Listing listing = list(server);
  for (const AudioDeviceInfo& device : listing.devices)
    if (device.id == listing.defaultSource) return device;
  return std::nullopt;
}

std::optional<AudioDeviceInfo> inputDevice(const std::string& id, const std::string& server) {
  for (AudioDeviceInfo& device : availableInputDevices(server))
    if (device.id == id) return std::move(device);
  return std::nullopt;
}

}  // namespace korvane
