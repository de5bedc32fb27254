#include "capture/session_folders.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <QStandardPaths>

#include <cerrno>
#include <system_error>

#include "capture/recording_clock.h"

namespace korvane {

namespace fs = std::filesystem;

fs::path temporaryRecordingsDirectory() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return fs::path(data.toStdString()) / "Velmora" / "Recordings" / "InProgress";
}

std::string sessionFolderName(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  // Only numeric conversions: they do not depend on the locale.
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return "recording-" + std::string(text, n);
}

void createPrivateDirectories(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part.empty() || part == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    throw std::system_error(errno, std::generic_category(), "cannot create folder " + partial.string());
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw std::system_error(ENOTDIR, std::generic_category(), "cannot create folder " + folder.string());
}

fs::path newSessionDirectory(const RecordingClock& clock) {
  const fs::path root = temporaryRecordingsDirectory();
  createPrivateDirectories(root);
  const std::string base = sessionFolderName(static_cast<std::time_t>(clock.unixSeconds()));
  for (int suffix = 1; suffix < 10000; ++suffix) {
    const fs::path candidate = root / (suffix == 1 ? base : base + "-" + std::to_string(suffix));
    if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
    if (errno != EEXIST)
      throw std::system_error(errno, std::generic_category(),
                              "cannot create session folder " + candidate.string());
  }
  throw std::system_error(EEXIST, std::generic_category(),
                          "cannot create session folder in " + root.string());
}

}  // namespace korvane
