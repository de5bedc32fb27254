#pragma once

#include <QDBusConnection>

#include <string>

#include "capture/permission_manager.h"

namespace korvane {

// The capability checks on a Wayland desktop (see PermissionManager):
// - screen recording: the desktop portal on the session bus offers screen casting;
// - accessibility (clicks and keystrokes): never; a Wayland desktop tells no program of them;
// - microphone, camera and speech recognition as on X11 (linuxCapabilityChecks).
CapabilityChecks waylandCapabilityChecks(std::string pulseServer = {});

// Whether the desktop portal on `bus` offers screen casting.
bool portalCanShareScreen(QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace korvane
