#pragma once

// Files of a recording hold keystrokes: they are readable by their owner only (0600), in
// folders only their owner can enter (0700).

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

// Writes `bytes` through a temporary file renamed over `file` (so a crash never leaves a
// half-written file) and makes the result 0600. Throws std::runtime_error.
void writePrivateFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// Sets mode 0600 on an existing file. Throws std::system_error.
void restrictToOwner(const std::filesystem::path& file);

// Creates an empty file with mode 0600 unless one exists, so that a writer that opens it
// later keeps that mode. Throws std::system_error.
void createPrivateFile(const std::filesystem::path& file);

// Appends records to a file as they come, one write per call, so that a killed process
// leaves every record whose write returned. Mode 0600. Failures are logged once; the
// journal then stops writing (the records stay in the writer's memory).
class AppendOnlyFile {
 public:
  explicit AppendOnlyFile(std::filesystem::path file);
  ~AppendOnlyFile();
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  void append(std::string_view bytes);
  void close();
  bool failed() const { return failed_; }
  // The system's words for the first failure, once failed().
  std::string failure() const;
  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  bool failed_ = false;
  int errorNumber_ = 0;
};

}  // namespace korvane
