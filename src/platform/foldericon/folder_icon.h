#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The icon that file managers show for a folder. A project package is a folder,
// and file managers give every folder the folder icon (GIO types all of them
// inode/directory and runs no thumbnailer on them), so the application makes the
// package's own preview picture the folder's custom icon instead:
//  - GIO's metadata "metadata::custom-icon", the picture's file URI (Nautilus,
//    Nemo and Caja read it; gvfs stores it, keyed by the folder's path);
//  - a .directory file with "Icon=./NAME" in its [Desktop Entry] group (Dolphin
//    and other KDE file managers), relative so that it survives a move or copy.
namespace korvane::FolderIcon {

// What one call achieved: each absent when that part was set, else why not.
struct Outcome {
  std::optional<std::string> gioError;
  std::optional<std::string> directoryFileError;
};

// Whether this build sets GIO metadata at all.
bool hasGio();

// Makes `folder`/`pictureName` (a regular file directly inside the folder) the
// folder's icon in both ways. Other entries of an existing .directory file are
// kept; a .directory file that already names the picture is left untouched.
// Blocking (GIO talks to the gvfs metadata daemon): call it away from the main
// thread. Nothing is set when the picture is not there.
Outcome setCustomIcon(const std::filesystem::path& folder, const std::string& pictureName);

// The text of a .directory file that keeps `existing` (possibly empty) and names
// `icon` in its [Desktop Entry] group.
std::string directoryFileWithIcon(const std::string& existing, const std::string& icon);

}  // namespace korvane::FolderIcon
