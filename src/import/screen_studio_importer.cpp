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
#include "platform/media/media_info.h"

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
      return "The bundle does not contain a screen recording (recording/channel-2-display-0.mov or .mp4), "
             "so there is nothing to open in the editor.";
    case ImportError::Kind::unreadableScreenRecording:
      return "The bundle's screen recording (" + detail +
             ") holds no video that Korvane can read, so there is nothing to open in the editor.";
    case ImportError::Kind::notABundle:
      return "\u201c" + detail +
             "\u201d is not a Screen Studio project. Choose a Screen Studio project: a folder whose name "
             "ends "
             "in .screenstudio.";
    case ImportError::Kind::projectNotOpenable:
      return "The project could not be imported: " + detail;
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
  fs::path target;  // inside the new recording folder, when not `relative`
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
      plan.items.push_back({source, relative / name, true, 0, {}});
      planFolder(source, relative / name, false, plan, report);
    } else if (type == fs::file_type::regular) {
      // A regular file's size is never negative; the copy itself goes by what it reads.
      const std::uintmax_t bytes = info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
      plan.items.push_back({source, relative / name, false, bytes, {}});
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
  return true;
}

void copyRecording(const CopyPlan& plan, const fs::path& destination, CopyProgress& progress,
                   ImportReport& report) {
  for (const Item& item : plan.items) {
    progress.checkStop();
    const fs::path target = destination / (item.target.empty() ? item.relative : item.target);
    if (item.folder) {
      if (::mkdir(target.c_str(), 0700) != 0)
        fail("Could not create the folder " + quoted("recording" / item.relative) + " in the new project",
             errno);
      continue;
    }
    if (!copyFile(item, target, progress))
      report.skipped.push_back({item.relative.string(), "Not a regular file."});
  }
}

// Everything written into the package reaches the disk: one sync of its file system.
void syncPackage(const fs::path& package) {
  UniqueFd fd(::open(package.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::syncfs(fd.get()) != 0) fail("Could not write the new project to disk", errno);
}

// The names under which the editor reads the screen movie, in its order of preference.
constexpr std::string_view kEditorScreenNames[] = {"channel-2-display-0.mov", "channel-2-display-0.mp4"};

bool isEditorScreenName(const fs::path& name) {
  return std::find(std::begin(kEditorScreenNames), std::end(kEditorScreenNames), name.string()) !=
         std::end(kEditorScreenNames);
}

// The display movie of another channel number: "channel-" digits "-display-0.mov" or ".mp4".
bool isOtherDisplayMovie(const fs::path& name) {
  if (isEditorScreenName(name)) return false;
  constexpr std::string_view kStart = "channel-";
  constexpr std::string_view kEnd = "-display-0";
  const std::string text = name.stem().string();
  const std::string extension = name.extension().string();
  if (extension != ".mov" && extension != ".mp4") return false;
  if (!text.starts_with(kStart) || !text.ends_with(kEnd)) return false;
  const std::string_view digits =
      std::string_view(text).substr(kStart.size(), text.size() - kStart.size() - kEnd.size());
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Picks the screen movie among the top-level files of the plan: the editor's own names first,
// then display movies of other channels; the first that holds a video stream. It is copied
// under the editor's name; files of the editor's names that hold no video are left out, so
// that the editor, which prefers .mov, never opens one of them in its place.
void chooseScreenMovie(CopyPlan& plan, ImportReport& report) {
  std::vector<Item*> candidates;
  for (const bool editorName : {true, false})
    for (Item& item : plan.items)
      if (!item.folder && !item.relative.has_parent_path() &&
          (editorName ? isEditorScreenName(item.relative) : isOtherDisplayMovie(item.relative)))
        candidates.push_back(&item);

  Item* chosen = nullptr;
  std::vector<Item*> rejected;
  for (Item* item : candidates) {
    const media::Result<media::MediaInfo> info =
        item->bytes > 0 ? media::probe(item->source) : media::Result<media::MediaInfo>(media::Error{});
    if (info && info->hasVideo()) {
      chosen = item;
      break;
    }
    rejected.push_back(item);
  }
  if (!chosen) {
    const auto tried =
        std::find_if(rejected.begin(), rejected.end(), [](const Item* i) { return i->bytes > 0; });
    if (tried == rejected.end()) throw ImportError(ImportError::Kind::missingScreenRecording);
    throw ImportError(ImportError::Kind::unreadableScreenRecording,
                      ("recording" / (*tried)->relative).string());
  }

  const fs::path chosenName = chosen->relative;
  const fs::path editorName = "channel-2-display-0" + chosenName.extension().string();
  std::vector<fs::path> leftOut;
  for (const Item* item : rejected) {
    if (!isEditorScreenName(item->relative)) continue;
    leftOut.push_back(item->relative);
    report.skipped.push_back(
        {item->relative.string(),
         "Holds no video that Korvane can read; the screen recording is " + chosenName.string() + "."});
    plan.bytes -= item->bytes;
  }
  std::erase_if(plan.items, [&](const Item& item) {
    return !item.folder && std::find(leftOut.begin(), leftOut.end(), item.relative) != leftOut.end();
  });
  if (chosenName != editorName) {
    for (Item& item : plan.items)
      if (item.relative == chosenName) item.target = editorName;
    report.imported.push_back("Screen recording (recording/" + chosenName.string() + ", kept as " +
                              editorName.string() + ", the name Korvane reads)");
  }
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
  if (fs::symlink_status(projectFile, ec).type() == fs::file_type::not_found) {
    // A folder not named like a bundle was picked by mistake: say what to pick.
    const fs::path name = bundle.filename().empty() ? bundle.parent_path().filename() : bundle.filename();
    if (name.extension() != ".screenstudio") throw ImportError(ImportError::Kind::notABundle, name.string());
    throw ImportError(ImportError::Kind::missingProjectJSON);
  }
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
  // Without a screen movie the project would open with no video (a camera movie alone is
  // not shown as the recording).
  chooseScreenMovie(plan, report);

  // The project file is made before anything is on disk: one the editor could not open
  // refuses the import.
  std::optional<RecordingMetadata> metadata;
  try {
    metadata = decodeRecordingMetadata(json::readRegularFile(recordingFolder / "metadata.json"));
  } catch (const json::DecodeError&) {
    // Without metadata the recording frame takes its default size.
  }
  const ProjectData data = translate(project.json, metadata, report);
  std::string bytes;
  try {
    bytes = data.encode();
  } catch (const json::EncodeError& error) {
    throw ImportError(ImportError::Kind::projectNotOpenable, std::string(error.what()) + ".");
  }
  // The editor must be able to open what is written: never more than its reader takes, and
  // nothing it would refuse.
  if (bytes.size() > json::kMaxDocumentBytes)
    throw ImportError(ImportError::Kind::projectNotOpenable,
                      "its project file would be " + std::to_string(bytes.size() >> 20) +
                          " MB, and Korvane opens project files of at most " +
                          std::to_string(json::kMaxDocumentBytes >> 20) + " MB.");
  try {
    (void)ProjectData::decode(bytes);
  } catch (const json::DecodeError& error) {
    throw ImportError(ImportError::Kind::projectNotOpenable,
                      std::string("Korvane could not read its project file back (") + error.what() + ").");
  }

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

  try {
    json::writeFileAtomically(package.path() / "project.json", bytes);
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Could not write the new project's project.json: ") + error.what());
  }
  copied.checkStop();
  syncPackage(package.path());
  report.sessionURL = package.place(workingFolder, sessionFolderName(now));
  if (progress) progress(1.0);
  return report;
}

}  // namespace screenstudio
}  // namespace korvane
