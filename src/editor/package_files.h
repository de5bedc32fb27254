#pragma once

// The files of a project package that the editor makes and deletes: the
// copies of imported music ("bgmusic-…" in the package folder) and the
// filtered copies of the webcam movie beside it. Such a file stays while the
// project as it stands, its undo steps, its saved project.json or any kept
// version names it, and goes once none does and no snapshot still reads it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/project_data.h"
#include "model/regions.h"

namespace korvane {

// The filtered copy a webcam setting shows, when it names one: nothing for
// no webcam, no filter, or an image background still without its image.
std::optional<std::filesystem::path> filterCopyFor(const std::optional<std::filesystem::path>& webcam,
                                                   CameraFilter filter,
                                                   const std::optional<std::string>& backgroundImagePath);

// The editor's own files that a project record names: its music files inside
// the package and the filtered copy of its webcam filter.
std::set<std::filesystem::path> ownFilesNamedBy(const ProjectData& data, const std::filesystem::path& package,
                                                const std::optional<std::filesystem::path>& webcam);

// True for a regular file (not a link) directly inside the package whose
// name is that of an imported music copy.
bool isMusicCopy(const std::filesystem::path& file, const std::filesystem::path& package);

// True for a finished filtered copy of `webcam` (a regular file beside it
// named as WebcamFilterProcessor names its copies); never for the webcam
// movie itself or a copy still being written.
bool isFilterCopy(const std::filesystem::path& file, const std::filesystem::path& webcam);

// Every music copy in the package and every filtered copy of the webcam.
std::vector<std::filesystem::path> ownFilesIn(const std::filesystem::path& package,
                                              const std::optional<std::filesystem::path>& webcam);

// The bytes of the given files that exist (links not followed).
std::uintmax_t totalSize(const std::vector<std::filesystem::path>& files);

// Readers that may open files after the editor that named them has let them go (an export
// that runs on from a snapshot while its window closes) hold them: a file asked to be removed
// stays while a hold names it and goes when the last such hold is released, on the thread
// that releases it. Any thread.
[[nodiscard]] std::shared_ptr<const void> holdFilesForReading(
    const std::vector<std::filesystem::path>& files);
// Removes `file` now, or once no hold names it any more.
void removeOnceUnread(const std::filesystem::path& file);
// A file named again (a filter copy chosen anew while an export still reads it) is not removed
// when its last hold goes.
void keepFile(const std::filesystem::path& file);

}  // namespace korvane
