#pragma once

// The destination of every export (the movie, the GIF and the Final Cut Pro
// XML document), by one rule:
//
//  - A folder at the destination is refused before anything is written
//    ("The destination "…" is a folder"). A symbolic link there is not
//    followed: the finished file replaces the link itself.
//  - The file is written to a hidden temporary file beside the destination
//    (so that the final rename stays within one file system), pushed to the
//    disk, and renamed over the destination only once it is complete: a
//    failed or cancelled export leaves an earlier file as it was, and no
//    temporary file behind.
//  - Every message names the destination the user chose, never the
//    temporary file: "Cannot write "…": <the system's reason>" when the
//    folder cannot take the file (read-only, missing, full), and a writer's
//    own message with the temporary path put back to the destination's.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/result.h"

namespace korvane::exporting {

// Why nothing can be exported to `destination`: no file named, or a folder
// there (a link is not looked through). Empty otherwise.
std::optional<std::string> destinationProblem(const std::filesystem::path& destination);

// "Cannot write "<destination>": <reason of errno>".
std::string cannotWrite(const std::filesystem::path& destination, int error);

class TemporaryOutput {
 public:
  // A new empty file beside `destination`, made like any new file (the
  // permissions the umask leaves). Fails with the rule's messages.
  static media::Result<TemporaryOutput> create(const std::filesystem::path& destination);
  TemporaryOutput(TemporaryOutput&& other) noexcept;
  TemporaryOutput& operator=(TemporaryOutput&&) = delete;
  ~TemporaryOutput();

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& destination() const { return destination_; }

  // `message` with every mention of the temporary file made one of the
  // destination.
  std::string forDestination(std::string message) const;

  // Writes `bytes` as the file's whole content (for a document made in
  // memory); a short write fails with the rule's message.
  media::Status write(std::string_view bytes);

  // Removes the file (once).
  void discard();
  // Pushes the file to the disk and renames it over the destination
  // (replacing a link there); removes it when that fails.
  media::Status commit();

 private:
  TemporaryOutput(std::filesystem::path path, std::filesystem::path destination)
      : path_(std::move(path)), destination_(std::move(destination)) {}
  std::filesystem::path path_;
  std::filesystem::path destination_;
};

}  // namespace korvane::exporting
