// Auto-save and the version history of project.json.

#include <algorithm>
#include <exception>
#include <system_error>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"
#include "editor/package_paths.h"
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

}  // namespace

// --- Auto-save -------------------------------------------------------------

void EditorState::startAutoSave() {
  if (!autoSaveTimer_) {
    autoSaveTimer_ = new QTimer(this);
    autoSaveTimer_->setTimerType(Qt::PreciseTimer);
    connect(autoSaveTimer_, &QTimer::timeout, this, [this] {
      if (hasUnsavedChanges_) saveProject();
    });
  }
  autoSaveTimer_->start(services_.autoSaveInterval);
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
  // replacing the first.
  const std::string stem = std::string(kVersionPrefix) + fileNameDate();
  fs::path target = history / (stem + ".json");
  for (int n = 2; pathExists(target); ++n) target = history / (stem + " (" + std::to_string(n) + ").json");

  try {
    json::writeFileAtomically(target, *current);
  } catch (const std::exception& writeError) {
    editorLog(std::string("EditorState: failed to save version snapshot: ") + writeError.what());
    return;
  }
  pruneHistory(kHistoryLimit);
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
    std::error_code timeError;
    fs::file_time_type date = entry.last_write_time(timeError);
    if (timeError) date = fs::file_time_type::min();
    versions.push_back({std::move(name), date, file});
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
  }
}

void EditorState::restoreVersion(const Path& url) {
  // Only copies from this project's history are put back.
  if (!liesInsideFolder(historyDirectory(), url)) {
    editorLog("EditorState: failed to restore version: " + url.string() +
              " is not a version of this project");
    return;
  }
  // A file that could not be read is no version to come back to (a copy of it is kept).
  if (!loadProblem_) saveVersionSnapshot();
  const std::optional<std::string> bytes = readBytes(url);
  if (!bytes) {
    editorLog("EditorState: failed to restore version: cannot read " + url.string());
    return;
  }
  // The version replaces project.json in one rename, so a failed copy leaves
  // the old file in place.
  try {
    json::writeFileAtomically(projectFilePath(), *bytes);
  } catch (const std::exception& error) {
    editorLog(std::string("EditorState: failed to restore version: ") + error.what());
    return;
  }
  keepUnreadableProject_ = false;
  {
    // Undo goes back to the state before the version was put back.
    EditScope scope = beginEdit("Restore Version");
    loadProject();
  }
  setHasUnsavedChanges(false);
}

}  // namespace korvane
