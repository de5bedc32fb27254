#pragma once

#include <filesystem>
#include <string>

namespace korvane {

// Keeps a copy of a package file that could not be read next to it, as
// "<stem>.unreadable-<date><extension>", so that writing the file anew loses nothing.
//
// Only a regular file is copied, read through a descriptor opened without following
// a symbolic link and without blocking: a link (wherever it points), a pipe, a device
// or a folder is never copied. A file is copied once: an earlier copy of the same size
// and modification time is given back instead of a new one. Returns the copy; throws
// std::runtime_error with the reason when there is none.
std::filesystem::path keepUnreadableCopy(const std::filesystem::path& file, const std::string& date);

}  // namespace korvane
