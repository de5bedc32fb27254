#pragma once

#include <QImage>
#include <filesystem>
#include <optional>
#include <string>

// The preview image of a project package: the screen recording's frame at
// half its duration, upright, fitted within 1280 × 1280 (never enlarged),
// stored as Preview.png at the package's root. File-manager thumbnails read
// this file and nothing else of the package.
namespace korvane::ProjectThumbnail {

inline constexpr int kMaxSide = 1280;
inline constexpr const char* kFileName = "Preview.png";

// The screen recording of the package: among the entries of its "recording"
// folder whose name contains "display" and whose extension is .mov or .mp4
// (any case), channel-2-display-0.mov first, then channel-2-display-0.mp4,
// then other .mov files, then other .mp4 files, each group by name.
std::optional<std::filesystem::path> findScreenRecording(const std::filesystem::path& package);

// Makes and writes Preview.png, into the package where it is when the image is
// ready (following a move by Save As; nothing when its folder was removed).
// Does nothing when there is no screen recording; otherwise a failure is
// logged as "ProjectThumbnail: failed to generate for <package folder name>:
// <reason>" and leaves any earlier preview in place. Blocking: run it away
// from the main thread.
void write(const std::filesystem::path& package);

// Runs write() as a background job of no owner.
void writeInBackground(const std::filesystem::path& package);

// Encodes `image` as PNG and replaces `target` atomically. Returns the
// reason on failure: "Failed to encode PNG", or the file system's error.
std::optional<std::string> writePNG(const QImage& image, const std::filesystem::path& target);

}  // namespace korvane::ProjectThumbnail
