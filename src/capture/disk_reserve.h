#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace korvane {

// Room on the disk kept for the end of a recording: a hidden file of its own, allocated at the
// start of the recording (fallocate: the blocks are the file's, nobody else can fill them).
// When a write finds the disk full, release() removes the file, and what the recording still
// has queued goes into the room it leaves while the recording stops.
//
// Any thread may call release().
class DiskReserve {
 public:
  static constexpr std::string_view fileName = ".disk-reserve";

  // Allocates `bytes` in `folder` (its file replaced), but never more than an eighth of the
  // room left there. Holds nothing when the room cannot be had.
  DiskReserve(const std::filesystem::path& folder, std::uint64_t bytes);
  ~DiskReserve();  // the room is given back
  DiskReserve(const DiskReserve&) = delete;
  DiskReserve& operator=(const DiskReserve&) = delete;

  // The bytes held; 0 once released.
  std::uint64_t bytes() const;
  // Gives the room back; true when there was any.
  bool release();

 private:
  mutable std::mutex mutex_;
  std::filesystem::path file_;
  std::uint64_t bytes_ = 0;
};

}  // namespace korvane
