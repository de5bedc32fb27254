#pragma once

#include <string>

#include "capture/permission_manager.h"

namespace korvane {

// What stands for each permission on a Linux desktop (see PermissionManager):
// - screen recording: the X display (`displayName`, empty: $DISPLAY) answers and has MIT-SHM;
// - accessibility: it has XInput2, through which pointer and keys are followed;
// - microphone: the PulseAudio server (`pulseServer`, empty: the default) has an input;
// - camera: a video node can be opened and answers as a camera;
// - speech recognition: every file of the English speech model that the recogniser loads is
//   installed (recognition::SpeechModel).
CapabilityChecks linuxCapabilityChecks(std::string displayName = {}, std::string pulseServer = {});

bool displayCanBeRecorded(const std::string& displayName);
bool displayReportsInput(const std::string& displayName);
bool speechModelInstalled();

}  // namespace korvane
