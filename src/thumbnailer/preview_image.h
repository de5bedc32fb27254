#pragma once

#include <QImage>
#include <filesystem>
#include <optional>

// The picture that file managers show for a project package: the package's
// Preview.png, which the application writes on every save. The thumbnail and
// preview commands read this one file and nothing else of the package, since
// they run on folders that anyone may have handed over (a download, a mount).
namespace korvane::thumbnailer {

inline constexpr const char* kPreviewFileName = "Preview.png";

// Largest Preview.png file read, and largest decoded picture (in megabytes,
// 32-bit pixels). The application writes at most 1280 × 1280 pixels.
inline constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
inline constexpr int kMaxDecodedMegabytes = 64;

// Why `path` is no project's folder: "No such file or folder.", "This file is not a Korvane
// project." or "This folder is not a Korvane project." (a project's folder holds project.json or
// a "recording" folder); nothing when it is one.
std::optional<const char*> notAProject(const std::filesystem::path& path);

// Reads PACKAGE/Preview.png: a regular file (not a link, a pipe or a
// device) decoded as PNG within the limits above. Nothing when it is missing,
// unreadable, damaged, not a PNG or too large.
std::optional<QImage> loadPreviewImage(const std::filesystem::path& package);

}  // namespace korvane::thumbnailer
