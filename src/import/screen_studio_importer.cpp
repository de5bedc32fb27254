#include "import/screen_studio_importer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "capture/session_folders.h"
#include "import/project_translation.h"
#include "import/screen_studio_format.h"
#include "model/json_io.h"
#include "model/project_data.h"
#include "model/unique_fd.h"

namespace korvane {

namespace {

std::string importErrorText(ImportError::Kind kind, const std::string& detail) {
  switch (kind) {
    case ImportError::Kind::malformedProjectJSON:
      return "The project.json could not be parsed: " + detail;
    case ImportError::Kind::missingProjectJSON:
      return "The bundle does not contain a project.json file.";
    case ImportError::Kind::missingRecordingDirectory:
      return "The bundle does not contain a recording/ directory.";
    case ImportError::Kind::missingScreenRecording:
      return "The bundle does not contain a screen recording (recording/channel-2-display-0.mp4), so there "
             "is "
             "nothing to open in the editor.";
  }
  return {};
}

}  // namespace

ImportError::ImportError(Kind kind, const std::string& detail)
    : std::runtime_error(importErrorText(kind, detail)), kind_(kind) {}

namespace screenstudio {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkBytes = 4u << 20;
// Written by our own recorder while it records; in an imported package it would have the
// import taken for an interrupted recording.
constexpr std::string_view kRecordingMarker = "in-progress.json";

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

// Why an item that is neither a regular file nor a folder is left out.
std::string skipReason(fs::file_type type) {
  switch (type) {
    case fs::file_type::symlink:
      return "A symbolic link; links in a bundle are not followed.";
    case fs::file_type::fifo:
      return "A named pipe, not a file.";
    case fs::file_type::block:
    case fs::file_type::character:
      return "A device, not a file.";
    case fs::file_type::socket:
      return "A socket, not a file.";
    default:
      return "Not a regular file.";
  }
}

fs::file_type typeOf(mode_t mode) {
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISREG(mode)) return fs::file_type::regular;
  return fs::file_type::unknown;
}

// Left out at the top of the recording folder: stream playlists and segments.
bool isStreamPiece(const fs::path& name) {
  std::string extension = name.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "m3u8" || extension == "m4s") return true;
  return extension == "mp4" && name.filename().string().find("-0-") != std::string::npos;
}

// What the copy does, worked out before it starts so that its progress has a total.
struct Item {
  fs::path source;
  fs::path relative;  // inside the recording folder
  bool folder = false;
  std::uintmax_t bytes = 0;
};

struct CopyPlan {
  std::vector<Item> items;  // every folder before what it holds
  std::uintmax_t bytes = 0;
};

void planFolder(const fs::path& folder, const fs::path& relative, bool top, CopyPlan& plan,
                ImportReport& report) {
  std::vector<fs::path> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename());
  if (ec) fail("Could not read the folder " + quoted("recording" / relative) + " of the bundle", ec.value());
  std::sort(names.begin(), names.end());
  for (const fs::path& name : names) {
    if (top && (isStreamPiece(name) || name == kRecordingMarker)) {
      if (name == kRecordingMarker)
        report.skipped.push_back({name.string(), "The marker of an unfinished Korvane recording."});
      continue;
    }
    const fs::path source = folder / name;
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0)
      fail("Could not read " + quoted("recording" / relative / name) + " in the bundle", errno);
    const fs::file_type type = typeOf(info.st_mode);
    if (type == fs::file_type::directory) {
      plan.items.push_back({source, relative / name, true, 0});
      planFolder(source, relative / name, false, plan, report);
    } else if (type == fs::file_type::regular) {
      // A regular file's size is never negative; the copy itself goes by what it reads.
      const std::uintmax_t bytes = info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
      plan.items.push_back({source, relative / name, false, bytes});
      plan.bytes += bytes;
    } else {
      report.skipped.push_back({(relative / name).string(), skipReason(type)});
    }
  }
}

class CopyProgress {
 public:
  CopyProgress(std::uintmax_t total, const JobProgress& report, const std::stop_token& stop)
      : total_(total), report_(report), stop_(stop) {}

  void add(std::uintmax_t bytes) {
    done_ += bytes;
    if (report_ && total_ > 0)
      report_(std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)));
    checkStop();
  }
  void checkStop() const {
    if (stop_.stop_requested()) throw ImportCancelled();
  }

 private:
  std::uintmax_t total_;
  std::uintmax_t done_ = 0;
  const JobProgress& report_;
  const std::stop_token& stop_;
};

void syncFolder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Copies one regular file; false when it turned out not to be one (it changed since the
// plan was made), and then nothing is made.
bool copyFile(const Item& item, const fs::path& target, CopyProgress& progress) {
  const std::string shown = quoted("recording" / item.relative);
  UniqueFd in(::open(item.source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) {
    if (errno == ELOOP) return false;
    fail("Could not copy " + shown + " from the bundle", errno);
  }
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) fail("Could not copy " + shown + " from the bundle", errno);
  if (!S_ISREG(info.st_mode)) return false;
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) fail("Could not write " + shown + " into the new project", errno);

  bool inKernel = true;
  std::vector<char> buffer;
  for (;;) {
    progress.checkStop();
    ssize_t n = -1;
    if (inKernel) {
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, kChunkBytes, 0);
      if (n < 0 &&
          (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
        inKernel = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("Could not copy " + shown + " into the new project", errno);
    } else {
      buffer.resize(kChunkBytes);
      n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("Could not read " + shown + " in the bundle", errno);
      for (ssize_t written = 0; written < n;) {
        const ssize_t w = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(n - written));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) fail("Could not write " + shown + " into the new project", errno);
        written += w;
      }
    }
    if (n == 0) break;
    progress.add(static_cast<std::uintmax_t>(n));
  }
  if (::fsync(out.get()) != 0) fail("Could not write " + shown + " into the new project", errno);
  return true;
}

void copyRecording(const CopyPlan& plan, const fs::path& destination, CopyProgress& progress,
                   ImportReport& report) {
  for (const Item& item : plan.items) {
    progress.checkStop();
    const fs::path target = destination / item.relative;
    if (item.folder) {
      if (::mkdir(target.c_str(), 0700) != 0)
        fail("Could not create the folder " + quoted("recording" / item.relative) + " in the new project",
             errno);
      continue;
    }
    if (!copyFile(item, target, progress))
      report.skipped.push_back({item.relative.string(), "Not a regular file."});
  }
  for (const Item& item : plan.items)
    if (item.folder) syncFolder(destination / item.relative);
  syncFolder(destination);
}

// The package being built: a hidden folder in the working folder, locked while this import
// holds it, removed with everything in it unless it was moved into place.
class TemporaryPackage {
 public:
  explicit TemporaryPackage(const fs::path& workingFolder) {
    std::string pattern = (workingFolder / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      fail("Could not create the new project in " + quoted(workingFolder), errno);
    path_ = pattern;
    lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
  }
  ~TemporaryPackage() {
    if (!placed_) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
    if (lock_ >= 0) ::close(lock_);
  }
  TemporaryPackage(const TemporaryPackage&) = delete;
  TemporaryPackage& operator=(const TemporaryPackage&) = delete;

  const fs::path& path() const { return path_; }

  // Renames the package to `base` in the working folder, or to base-2, base-3, … when
  // that name is taken; never replaces anything. Returns where it went.
  fs::path place(const fs::path& workingFolder, const std::string& base) {
    for (int suffix = 1; suffix < 10000; ++suffix) {
      const fs::path candidate = workingFolder / (suffix == 1 ? base : base + "-" + std::to_string(suffix));
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
        return placed(workingFolder, candidate);
      if (errno == EEXIST) continue;
      if (errno != EINVAL && errno != ENOSYS) fail("Could not move the new project into place", errno);
      // A file system without exclusive renames: claim the name with an empty folder of our
      // own, which the rename then replaces.
      if (::mkdir(candidate.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        fail("Could not move the new project into place", errno);
      }
      if (::rename(path_.c_str(), candidate.c_str()) == 0) return placed(workingFolder, candidate);
      const int error = errno;
      ::rmdir(candidate.c_str());
      fail("Could not move the new project into place", error);
    }
    fail("Could not move the new project into place", EEXIST);
  }

 private:
  fs::path placed(const fs::path& workingFolder, const fs::path& where) {
    placed_ = true;
    syncFolder(workingFolder);
    return where;
  }

  fs::path path_;
  int lock_ = -1;
  bool placed_ = false;
};

}  // namespace

int removeLeftoverImports(const fs::path& workingFolder) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(workingFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (!path.filename().string().starts_with(kTemporaryPrefix)) continue;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // not ours, or running
    std::error_code ignored;
    if (fs::remove_all(path, ignored) > 0 && !ignored) ++removed;
  }
  return removed;
}

ImportReport importBundle(const fs::path& bundle, const fs::path& workingFolder, std::time_t now,
                          std::stop_token stop, const JobProgress& progress) {
  const fs::path projectFile = bundle / "project.json";
  const fs::path recordingFolder = bundle / "recording";
  std::error_code ec;
  if (fs::symlink_status(projectFile, ec).type() == fs::file_type::not_found)
    throw ImportError(ImportError::Kind::missingProjectJSON);
  if (fs::symlink_status(recordingFolder, ec).type() == fs::file_type::not_found)
    throw ImportError(ImportError::Kind::missingRecordingDirectory);
  Project project;
  try {
    project = decodeProject(json::readRegularFile(projectFile));
  } catch (const json::DecodeError& error) {
    // A failure of the whole document (unreadable, not JSON) names no key.
    std::string detail = error.what();
    if (error.path().empty() && detail.starts_with("document: ")) detail.erase(0, 10);
    throw ImportError(ImportError::Kind::malformedProjectJSON, detail);
  }

  // The recording folder itself is not followed either: a link there would copy whatever
  // it points at.
  struct stat info {};
  if (::lstat(recordingFolder.c_str(), &info) != 0)
    fail("Could not read the bundle's recording folder", errno);
  if (S_ISLNK(info.st_mode))
    throw std::runtime_error(
        "The bundle's recording folder is a symbolic link; links in a bundle are not followed.");
  if (!S_ISDIR(info.st_mode)) fail("Could not read the bundle's recording folder", ENOTDIR);

  ImportReport report;
  CopyPlan plan;
  planFolder(recordingFolder, {}, true, plan, report);
  // The editor shows the screen movie of these names; without one the project would open
  // with no video (a camera movie alone is not shown as the recording).
  const bool hasScreen = std::any_of(plan.items.begin(), plan.items.end(), [](const Item& item) {
    return !item.folder && item.bytes > 0 &&
           (item.relative == "channel-2-display-0.mov" || item.relative == "channel-2-display-0.mp4");
  });
  if (!hasScreen) throw ImportError(ImportError::Kind::missingScreenRecording);

  try {
    createPrivateDirectories(workingFolder);
  } catch (const std::system_error& error) {
    fail("Could not create the folder " + quoted(workingFolder), error.code().value());
  }
  removeLeftoverImports(workingFolder);

  CopyProgress copied(plan.bytes, progress, stop);
  copied.checkStop();

  TemporaryPackage package(workingFolder);
  const fs::path recording = package.path() / "recording";
  if (::mkdir(recording.c_str(), 0700) != 0)
    fail("Could not create the new project's recording folder", errno);
  copyRecording(plan, recording, copied, report);

  std::optional<RecordingMetadata> metadata;
  try {
    metadata = decodeRecordingMetadata(json::readRegularFile(recordingFolder / "metadata.json"));
  } catch (const json::DecodeError&) {
    // Without metadata the recording frame takes its default size.
  }
  const ProjectData data = translate(project.json, metadata, report);
  try {
    writeProjectFile(package.path() / "project.json", data);
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Could not write the new project's project.json: ") + error.what());
  }
  copied.checkStop();
  report.sessionURL = package.place(workingFolder, sessionFolderName(now));
  if (progress) progress(1.0);
  return report;
}

}  // namespace screenstudio
}  // namespace korvane
