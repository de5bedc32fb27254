#include "platform/x11/capability_checks.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/camera/camera_check.h"
#include "platform/camera/device_nodes.h"
#include "platform/pulse/audio_input_devices.h"
#include "platform/recognition/speech_model.h"

namespace korvane {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XConnection = std::unique_ptr<xcb_connection_t, Disconnect>;

// A connection to the display, or none: xcb with no name and no $DISPLAY fails.
XConnection connect(const std::string& displayName) {
  xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
  XConnection connection(c);
  if (!c || xcb_connection_has_error(c)) return nullptr;
  return connection;
}

}  // namespace

bool displayCanBeRecorded(const std::string& displayName) {
  const XConnection c = connect(displayName);
  if (!c) return false;
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c.get(), &xcb_shm_id);
  return shm && shm->present;
}

bool displayReportsInput(const std::string& displayName) {
  const XConnection c = connect(displayName);
  if (!c) return false;
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(c.get(), &xcb_input_id);
  if (!input || !input->present) return false;
  xcb_input_xi_query_version_reply_t* version =
      xcb_input_xi_query_version_reply(c.get(), xcb_input_xi_query_version(c.get(), 2, 0), nullptr);
  const bool ok = version && version->major_version >= 2;
  std::free(version);
  return ok;
}

bool speechModelInstalled() {
  return recognition::SpeechModel::standard().isInstalled();
}

CapabilityChecks linuxCapabilityChecks(std::string displayName, std::string pulseServer) {
  CapabilityChecks checks;
  checks.screenRecording = [displayName] { return displayCanBeRecorded(displayName); };
  checks.accessibility = [displayName] { return displayReportsInput(displayName); };
  checks.microphone = [pulseServer] { return !availableInputDevices(pulseServer).empty(); };
  checks.camera = [] { return !camera::availableCameras(camera::SystemDeviceNodes()).empty(); };
  checks.speechRecognition = [] { return speechModelInstalled(); };
  return checks;
}

}  // namespace korvane
