#include "platform/wayland/wayland_capability_checks.h"

#include "platform/wayland/screencast_portal.h"
#include "platform/x11/capability_checks.h"

namespace korvane {

bool portalCanShareScreen(QDBusConnection bus) {
  try {
    wayland::ScreenCastPortal(std::move(bus)).offer();
    return true;
  } catch (const wayland::PortalError&) {
    return false;
  }
}

CapabilityChecks waylandCapabilityChecks(std::string pulseServer) {
  CapabilityChecks checks = linuxCapabilityChecks({}, std::move(pulseServer));
  checks.screenRecording = [] { return portalCanShareScreen(); };
  checks.accessibility = [] { return false; };
  return checks;
}

}  // namespace korvane
