#pragma once

// Opening and saving projects: the recent list in the settings, which of the paths handed
// in is opened, the newest recording of the working folder, the name proposed for a new
// package, and copying a package into place.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace korvane::app {

inline constexpr const char* kRecentProjectsKey = "recentProjectURLs";
inline constexpr int kMaxRecentProjects = 10;

// Absolute paths, newest first. An absent value, or one that is not a list of texts, reads
// as the empty list.
QStringList readRecentProjects(QSettings& settings);
// Moves (or puts) the path at the front, keeping at most kMaxRecentProjects.
void addRecentProject(QSettings& settings, const std::filesystem::path& project);
void clearRecentProjects(QSettings& settings);
// The recent projects that can be opened now: those whose folder holds a recording (a
// project moved or deleted stays in the list, as a drive that was away may come back).
QStringList openableRecentProjects(QSettings& settings);

// A recording never saved as a package: a folder whose canonical path lies strictly inside
// the canonical working folder, compared component by component.
bool isTemporaryRecording(const std::filesystem::path& workingFolder, const std::filesystem::path& session);

// What to do with paths handed to the application (command line, file manager).
struct HandedIn {
  enum class Action { open, import };
  Action action = Action::open;
  std::filesystem::path path;
};
// The first path that is a "korvane" or "velmora" package, a Screen Studio bundle (to be
// imported, never edited in place) or a folder holding "recording"; nothing when none is.
// Extensions are compared case-sensitively.
std::optional<HandedIn> chooseHandedIn(const std::vector<std::filesystem::path>& paths);

// Whether the folder holds a recording the editor can open: a screen recording in its
// "recording" folder, or the sound of a recording whose screen sent no picture.
bool holdsRecording(const std::filesystem::path& folder);

// The newest folder (by modification time) of the working folder that holds a recording,
// hidden entries skipped; equal times keep the name order. Nothing, with the line to log in
// `why`, when there is none.
std::optional<std::filesystem::path> newestRecording(const std::filesystem::path& workingFolder,
                                                     std::string* why = nullptr);

// "Screen Recording 2025-03-04 at 3.07 PM.korvane" for a temporary recording made at `recorded`
// (local time), else the project's name without its extension and ".korvane".
QString proposedPackageName(bool temporary, const std::string& projectName, const QDateTime& recorded);

// Copies the package `source` to `destination`: into a hidden sibling first, which replaces
// the destination only once it is complete and holds project.json; a destination that was
// there stays untouched when anything fails. Refuses a destination that is the source or
// lies inside it. Returns the error's text, empty on success.
std::string copyPackage(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace korvane::app
