#pragma once

// Imports a Screen Studio project bundle as a new recording package in the working folder:
// checks the bundle (a project.json, and a recording folder holding the screen movie, which
// must hold a video stream) and decodes its project.json before anything is made on disk; builds
// the package in a hidden temporary folder there (the recording folder's media copied, the
// translated project.json written); and renames it into place under "recording-" + the
// date and time, with "-2", "-3", … added when that name is taken, so two imports never
// share a package. A failure or a cancel removes the temporary folder: nothing is left.
//
// The editor reads the screen movie as recording/channel-2-display-0.mov or .mp4. A bundle
// without either whose movie has another channel number (channel-1-display-0.mp4) gets it
// under the editor's name, and the report says so. The translated project.json is checked
// against what the editor's reader takes before it is written.
//
// The media and the project file reach the disk with one sync of the file system before the
// package is renamed into place (not one flush per file: a bundle of many small files would
// take minutes).
//
// Only regular files and folders are copied. Symbolic links, named pipes, sockets and
// devices are never followed or opened: they are left out and named in the report. At the
// top of the recording folder, stream playlists and segments (".m3u8", ".m4s", and ".mp4"
// files whose name holds "-0-") are left out silently.
//
// Runs on any thread, blocking; the application runs it as a job.

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "import/import_report.h"
#include "jobs/job.h"

namespace korvane {

// The importer's own failures; every other one is a std::runtime_error whose text says
// what could not be read, written or made, and why.
class ImportError : public std::runtime_error {
 public:
  enum class Kind {
    malformedProjectJSON,
    missingProjectJSON,
    missingRecordingDirectory,
    // No screen movie at the top of the recording folder: the package would open in the editor
    // with nothing to show.
    missingScreenRecording,
    // The screen movie holds no picture the editor can show (a text file, a sound file, a
    // damaged movie).
    unreadableScreenRecording,
    // The folder is no Screen Studio project at all (no project.json, and not named like one).
    notABundle,
    // The translated project would be more than the editor reads, or could not be written.
    projectNotOpenable,
  };

  // `detail`: the description of the read or decode failure (malformedProjectJSON), the screen
  // movie's path in the bundle (unreadableScreenRecording), the folder's name (notABundle), or
  // the reason (projectNotOpenable).
  explicit ImportError(Kind kind, const std::string& detail = {});
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Thrown when the stop token asked the import to stop.
class ImportCancelled : public std::runtime_error {
 public:
  ImportCancelled() : std::runtime_error("The import was cancelled.") {}
};

namespace screenstudio {

// The temporary folders of running imports in the working folder start with this.
inline constexpr const char* kTemporaryPrefix = ".import-";

// Imports `bundle` into a new package in `workingFolder` (made when missing) named after
// the local time `now`. `progress` hears the fraction of the media bytes copied.
// Throws ImportError, ImportCancelled or std::runtime_error.
ImportReport importBundle(const std::filesystem::path& bundle, const std::filesystem::path& workingFolder,
                          std::time_t now, std::stop_token stop = {}, const JobProgress& progress = {});

// Removes the temporary folders that killed imports left in `workingFolder` (those no
// running import holds); returns how many. Errors are ignored.
int removeLeftoverImports(const std::filesystem::path& workingFolder);

}  // namespace screenstudio
}  // namespace korvane
