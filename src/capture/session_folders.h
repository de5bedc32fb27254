#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace korvane {

class RecordingClock;

// The working folder of recordings that have not been saved elsewhere:
// <XDG data home>/Velmora/Recordings/InProgress. Computed on every call; creates nothing.
std::filesystem::path temporaryRecordingsDirectory();

// "recording-" + the local date and time as yyyy-MM-dd_HH-mm-ss, always with Western digits
// and the Gregorian calendar, whatever the user's locale.
std::string sessionFolderName(std::time_t time);

// Makes a fresh session folder in temporaryRecordingsDirectory(), named after the clock's
// wall time. The folder is created exclusively with mode 0700 (missing parents too); when
// the name is taken, "-2", "-3", ... is appended, so two recordings never share a folder.
// Throws std::system_error when no folder can be created.
std::filesystem::path newSessionDirectory(const RecordingClock& clock);

// Creates `folder` and its missing parents, each new one with mode 0700. Throws
// std::system_error naming the folder when it cannot be created.
void createPrivateDirectories(const std::filesystem::path& folder);

}  // namespace korvane
