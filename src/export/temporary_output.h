#pragma once

#include <filesystem>

#include "platform/media/result.h"

namespace korvane::exporting {

// The temporary file that becomes an export's destination: a hidden file
// beside it, so that the final rename stays within one file system. Removed
// unless committed.
class TemporaryOutput {
 public:
  static media::Result<TemporaryOutput> create(const std::filesystem::path& destination);
  TemporaryOutput(TemporaryOutput&& other) noexcept;
  TemporaryOutput& operator=(TemporaryOutput&&) = delete;
  ~TemporaryOutput();

  const std::filesystem::path& path() const { return path_; }
  // Removes the file (once).
  void discard();
  // Renames the file over the destination.
  media::Status commit(const std::filesystem::path& destination);

 private:
  explicit TemporaryOutput(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace korvane::exporting
