#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvane {

// Resolves a relative path read from a project's own files (a music file
// name, a room track's file name) inside `folder`. Gives nothing for an empty
// or absolute path, for any "." or ".." component, for a path that leaves
// the folder through a symbolic link, and for a file that does not exist.
std::optional<std::filesystem::path> resolveInsideFolder(const std::filesystem::path& folder,
                                                         std::string_view relative);

// True when `file` (made canonical) lies inside `folder` (made canonical).
bool liesInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& file);

}  // namespace korvane
