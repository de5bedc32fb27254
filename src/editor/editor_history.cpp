// Auto-save and the version history of project.json.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"
#include "editor/package_paths.h"
#include "model/annotation_data.h"
#include "model/json_io.h"
#include "model/project_data.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionPrefix = "project-";

// The whole content of a regular file; nothing when it cannot be read.
std::optional<std::string> readBytes(const fs::path& file) {
  try {
    return json::readRegularFile(file);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// Copies made within the same second are told apart by a " (2)", " (3)", …
// before the extension; this gives that number, 1 for none.
int copyNumber(const std::string& stem) {
  if (!stem.ends_with(')')) return 1;
  const std::size_t open = stem.rfind(" (");
  if (open == std::string::npos) return 1;
  try {
    return std::stoi(stem.substr(open + 2));
  } catch (const std::exception&) {
    return 1;
  }
}

// The moment a version's file name holds ("project-2025-01-31T14-05-09Z",
// perhaps followed by " (2)"): the moment the copy was made, which copying
// the package (Save As, a backup) keeps, unlike the file's modification
// time. Nothing for a name that holds no valid moment.
std::optional<fs::file_time_type> momentInName(const std::string& stem) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  int consumed = 0;
  if (std::sscanf(stem.c_str(), "project-%4d-%2u-%2uT%2u-%2u-%2u%c%n", &year, &month, &day, &hour, &minute,
                  &second, &zone, &consumed) != 7 ||
      zone != 'Z')
    return std::nullopt;
  const std::string rest = stem.substr(static_cast<std::size_t>(consumed));
  if (!rest.empty() && !rest.starts_with(" (")) return std::nullopt;
  namespace chrono = std::chrono;
  const chrono::year_month_day date{chrono::year(year), chrono::month(month), chrono::day(day)};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const chrono::sys_seconds moment =
      chrono::sys_days(date) + chrono::hours(hour) + chrono::minutes(minute) + chrono::seconds(second);
  return chrono::file_clock::from_sys(moment);
}

}  // namespace

// --- Auto-save -------------------------------------------------------------

void EditorState::startAutoSave() {
  if (!autoSaveTimer_) {
    autoSaveTimer_ = new QTimer(this);
    autoSaveTimer_->setTimerType(Qt::PreciseTimer);
    connect(autoSaveTimer_, &QTimer::timeout, this, [this] {
      if (hasUnsavedChanges_ && autoSaveHolds_ == 0) saveProject();
    });
  }
  autoSaveTimer_->start(services_.autoSaveInterval);
}

std::shared_ptr<void> EditorState::holdAutoSave() {
  ++autoSaveHolds_;
  return std::shared_ptr<void>(nullptr, [self = QPointer<EditorState>(this)](void*) {
    if (self) --self->autoSaveHolds_;
  });
}

// --- Versions --------------------------------------------------------------

void EditorState::saveVersionSnapshot() {
  const fs::path history = historyDirectory();
  std::error_code error;
  fs::create_directories(history, error);
  if (error) {
    editorLog("EditorState: failed to save version snapshot: " + error.message());
    return;
  }
  const std::optional<std::string> current = readBytes(projectFilePath());
  if (!current) return;

  const std::vector<Version> versions = listVersions();
  if (!versions.empty()) {
    const std::optional<std::string> newest = readBytes(versions.front().url);
    if (newest && *newest == *current) return;
  }

  // A second copy within the same second gets a name of its own instead of
  // replacing the first, numbered above every copy of that second still
  // there: once pruning has removed the second's first copies, a freed lower
  // name would sort as the oldest and the newest version would be pruned.
  const std::string stem = std::string(kVersionPrefix) + fileNameDate();
  int highest = 0;
  for (const Version& version : versions) {
    const std::string name = version.url.stem().string();
    if (name == stem || (name.starts_with(stem + " (") && name.ends_with(')')))
      highest = std::max(highest, copyNumber(name));
  }
  fs::path target = history / (stem + ".json");
  if (highest > 0 || pathExists(target)) {
    int n = std::max(2, highest + 1);
    do {
      target = history / (stem + " (" + std::to_string(n++) + ").json");
    } while (pathExists(target));
  }

  try {
    json::writeFileAtomically(target, *current);
  } catch (const std::exception& writeError) {
    editorLog(std::string("EditorState: failed to save version snapshot: ") + writeError.what());
    return;
  }
  pruneHistory(kHistoryLimit);
  emit versionsChanged();
}

std::vector<EditorState::Version> EditorState::listVersions() const {
  std::vector<Version> versions;
  std::vector<int> numbers;
  std::error_code error;
  fs::directory_iterator it(historyDirectory(), error);
  if (error) return {};
  for (const fs::directory_entry& entry : it) {
    const fs::path& file = entry.path();
    const std::string stem = file.stem().string();
    if (file.extension() != ".json" || !file.filename().string().starts_with(kVersionPrefix)) continue;
    std::string name = stem.substr(kVersionPrefix.size());
    std::replace(name.begin(), name.end(), 'T', ' ');
    std::replace(name.begin(), name.end(), '-', ':');
    // The moment in the name; the modification time only for a name without one.
    std::optional<fs::file_time_type> date = momentInName(stem);
    if (!date) {
      std::error_code timeError;
      date = entry.last_write_time(timeError);
      if (timeError) date = fs::file_time_type::min();
    }
    versions.push_back({std::move(name), *date, file});
  }
  std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) {
    if (a.date != b.date) return a.date > b.date;
    return copyNumber(a.url.stem().string()) > copyNumber(b.url.stem().string());
  });
  return versions;
}

std::optional<EditorState::Version> EditorState::newestReadableVersion() const {
  for (const Version& version : listVersions()) {
    try {
      readProjectFile(version.url);
      return version;
    } catch (const std::exception&) {
      // damaged as well: an older one may do
    }
  }
  return std::nullopt;
}

void EditorState::pruneHistory(int keepCount) {
  const std::vector<Version> versions = listVersions();
  if (keepCount < 0 || versions.size() <= static_cast<std::size_t>(keepCount)) return;
  for (auto it = versions.begin() + keepCount; it != versions.end(); ++it) {
    std::error_code ignored;
    fs::remove(it->url, ignored);
    keptRecords_.erase(it->url);
  }
  // What only the dropped versions named is named by nothing now.
  deleteUnnamedPackageFiles(/*closing=*/false);
  emit versionsChanged();
}

namespace {

// "“name”", in the typographic quotes the messages use.
std::string quoted(const std::string& text) {
  return "\u201C" + text + "\u201D";
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(fs::path(path), error);
}

}  // namespace

std::string EditorState::RestoreResult::headline(const std::string& moment) const {
  if (!restored) return "The version from " + moment + " could not be restored.";
  return "The version from " + moment + " was restored without some of its files.";
}

std::string EditorState::RestoreResult::explanation() const {
  if (!restored) {
    std::string why = failure;
    if (!why.empty() && why[0] >= 'a' && why[0] <= 'z') why[0] = static_cast<char>(why[0] - 'a' + 'A');
    return why + ". The project is as it was.";
  }
  auto list = [](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += "\n\u2022 " + item;
    return text;
  };
  return std::string(missingFiles.size() == 1 ? "This file is missing from the project:"
                                              : "These files are missing from the project:") +
         list(missingFiles) + "\n\nLeft out:" + list(leftOut) +
         "\n\nEverything else was restored. Undo puts the project back as it was.";
}

EditorState::RestoreResult EditorState::restoreVersion(const Path& url) {
  RestoreResult result;
  auto fail = [&](const std::string& why) {
    editorLog("EditorState: failed to restore version: " + url.string() + ": " + why);
    result.failure = why;
    return result;
  };
  // Only copies from this project's history are put back.
  if (!liesInsideFolder(historyDirectory(), url)) return fail("it is not one of this project's versions");
  std::string bytes;
  try {
    bytes = json::readRegularFile(url);
  } catch (const std::exception& error) {
    return fail(std::string("its file could not be read (") + error.what() + ")");
  }
  // A version that does not read as a project would open the defaults.
  ProjectData version;
  try {
    version = ProjectData::decode(bytes);
  } catch (const std::exception& error) {
    return fail(std::string("its file is damaged (") + error.what() + ")");
  }

  // A file that could not be read is no version to come back to (a copy of it is kept).
  if (!loadProblem_) saveVersionSnapshot();
  // The version replaces project.json in one rename, so a failed copy leaves
  // the old file in place.
  try {
    json::writeFileAtomically(projectFilePath(), bytes);
  } catch (const std::exception& error) {
    return fail(std::string("project.json could not be written (") + error.what() + ")");
  }
  keptRecords_.erase(projectFilePath());

  // What the version names that is gone: loading leaves a music region
  // without its file out, and a picture that is missing draws nothing.
  auto missing = [&](const std::string& name) {
    if (std::find(result.missingFiles.begin(), result.missingFiles.end(), name) == result.missingFiles.end())
      result.missingFiles.push_back(name);
  };
  for (const MusicRegionData& m : version.musicRegions) {
    if (resolveInsideFolder(sessionDirectory_, m.fileName)) continue;
    missing(m.fileName);
    result.leftOut.push_back("the music region " +
                             quoted(m.fileBaseName.empty() ? m.fileName : m.fileBaseName) + " (" +
                             formatTime(m.startTime) + "\u2013" + formatTime(m.endTime) + ")");
  }
  if (version.musicRegions.empty() && version.bgMusicFilename &&
      !resolveInsideFolder(sessionDirectory_, *version.bgMusicFilename)) {
    missing(*version.bgMusicFilename);
    result.leftOut.push_back("the background music");
  }
  for (const AnnotationData& a : version.annotations) {
    if (a.imagePath.empty() || fileExists(a.imagePath)) continue;
    missing(fs::path(a.imagePath).filename().string());
    result.leftOut.push_back("the picture of the image annotation at " + formatTime(a.startTime) +
                             " (the annotation stays, without a picture)");
  }
  if (version.webcamFilter == CameraFilter::imageBackground && version.webcamBackgroundImagePath &&
      !version.webcamBackgroundImagePath->empty() && !fileExists(*version.webcamBackgroundImagePath)) {
    missing(fs::path(*version.webcamBackgroundImagePath).filename().string());
    result.leftOut.push_back("the camera's background picture (the camera is shown unfiltered)");
  }
  if (version.backgroundType == "image" && version.customWallpaperPath &&
      !version.customWallpaperPath->empty() && !fileExists(*version.customWallpaperPath)) {
    missing(fs::path(*version.customWallpaperPath).filename().string());
    result.leftOut.push_back("the background picture");
  }
  for (const std::string& file : result.missingFiles)
    editorLog("EditorState: the restored version names " + file + ", which is missing");

  keepUnreadableProject_ = false;
  {
    // Undo goes back to the state before the version was put back.
    EditScope scope = beginEdit("Restore Version");
    loadProject();
  }
  setHasUnsavedChanges(false);
  result.restored = true;
  return result;
}

}  // namespace korvane
