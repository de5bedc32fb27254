#include "app/projects.h"

#include <QLocale>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <random>
#include <system_error>

#include "editor/editor_state.h"
#include "ui/editorwindow/temporary_recording.h"

namespace fs = std::filesystem;

namespace korvane::app {

QStringList readRecentProjects(QSettings& settings) {
  const QVariant value = settings.value(kRecentProjectsKey);
  QStringList list;
  switch (value.typeId()) {
    case QMetaType::QStringList:
      return value.toStringList();
    case QMetaType::QString:
      // The settings file gives a list of one back as its text.
      return {value.toString()};
    case QMetaType::QVariantList:
      for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QString) return {};
        list << item.toString();
      }
      return list;
    default:
      return {};
  }
}

void addRecentProject(QSettings& settings, const fs::path& project) {
  const QString path = QString::fromStdString(project.string());
  QStringList list = readRecentProjects(settings);
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > kMaxRecentProjects) list.removeLast();
  settings.setValue(kRecentProjectsKey, list);
}

void clearRecentProjects(QSettings& settings) {
  settings.remove(kRecentProjectsKey);
}

QStringList openableRecentProjects(QSettings& settings) {
  QStringList openable;
  for (const QString& path : readRecentProjects(settings))
    if (holdsRecording(path.toStdString())) openable << path;
  return openable;
}

bool isTemporaryRecording(const fs::path& workingFolder, const fs::path& session) {
  return ui::liesStrictlyInside(workingFolder, session);
}

std::optional<HandedIn> chooseHandedIn(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    const std::string extension = path.extension().string();
    if (extension == ".korvane" || extension == ".velmora") return HandedIn{HandedIn::Action::open, path};
    if (extension == ".screenstudio") return HandedIn{HandedIn::Action::import, path};
    std::error_code ec;
    if (fs::exists(path / "recording", ec)) return HandedIn{HandedIn::Action::open, path};
  }
  return std::nullopt;
}

bool holdsRecording(const fs::path& folder) {
  return EditorState::findChannels(folder / "recording").openable();
}

std::optional<fs::path> newestRecording(const fs::path& workingFolder, std::string* why) {
  std::error_code ec;
  fs::directory_iterator it(workingFolder, ec);
  if (ec) {
    if (why) *why = "No recordings found";
    return std::nullopt;
  }
  struct Entry {
    fs::path path;
    fs::file_time_type time;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (path.filename().string().starts_with(".")) continue;
    std::error_code entryError;
    if (!it->is_directory(entryError) || entryError || !holdsRecording(path)) continue;
    fs::file_time_type time = fs::last_write_time(path, entryError);
    if (entryError) time = fs::file_time_type::min();
    entries.push_back({path, time});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.time > b.time; });
  if (entries.empty()) {
    if (why) *why = "No recording directories found";
    return std::nullopt;
  }
  return entries.front().path;
}

QString proposedPackageName(bool temporary, const std::string& projectName, const QDateTime& recorded) {
  if (temporary) {
    // Qt's "AP" writes "AM"/"PM" in capitals, as the name shows them.
    return "Screen Recording " + QLocale::c().toString(recorded, "yyyy-MM-dd 'at' h.mm AP") + ".korvane";
  }
  fs::path name = fs::path(projectName).filename();
  if (name.has_extension()) name.replace_extension();
  return QString::fromStdString(name.string()) + ".korvane";
}

namespace {

// The absolute, normal form of a path that may not exist, with links resolved as far as
// it exists.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) result = fs::absolute(path, ec).lexically_normal();
  if (!result.has_filename() && result.has_parent_path()) result = result.parent_path();
  return result;
}

bool sameOrInside(const fs::path& folder, const fs::path& candidate) {
  auto f = folder.begin();
  auto c = candidate.begin();
  for (; f != folder.end(); ++f, ++c) {
    if (c == candidate.end() || *f != *c) return false;
  }
  return true;
}

fs::path hiddenSibling(const fs::path& destination, const char* what) {
  std::random_device random;
  for (;;) {
    fs::path candidate = destination.parent_path() / ("." + destination.filename().string() + "." + what +
                                                      "-" + std::to_string(random() % 1000000));
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

}  // namespace

std::string copyPackage(const fs::path& sourceIn, const fs::path& destinationIn) {
  const fs::path source = resolved(sourceIn);
  const fs::path destination = resolved(destinationIn);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return "The project folder \"" + source.string() + "\" cannot be read.";
  if (sameOrInside(source, destination))
    return "A project cannot be saved into its own package. Choose a place outside \"" + source.string() +
           "\".";
  if (!fs::is_directory(destination.parent_path(), ec))
    return "The folder \"" + destination.parent_path().string() + "\" does not exist.";

  const fs::path staging = hiddenSibling(destination, "saving");
  fs::copy(source, staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    const std::string error = "Copying the project failed: " + ec.message() + ".";
    fs::remove_all(staging, ec);
    return error;
  }
  if (!fs::exists(staging / "project.json", ec)) {
    fs::remove_all(staging, ec);
    return "Saved package missing project.json";
  }
  std::optional<fs::path> replaced;
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
    replaced = hiddenSibling(destination, "replaced");
    fs::rename(destination, *replaced, ec);
    if (ec) {
      const std::string error =
          "The existing \"" + destination.string() + "\" could not be replaced: " + ec.message() + ".";
      fs::remove_all(staging, ec);
      return error;
    }
  }
  fs::rename(staging, destination, ec);
  if (ec) {
    const std::string error = "The package could not be put in place: " + ec.message() + ".";
    std::error_code ignored;
    if (replaced) fs::rename(*replaced, destination, ignored);
    fs::remove_all(staging, ignored);
    return error;
  }
  if (replaced) fs::remove_all(*replaced, ec);
  return {};
}

}  // namespace korvane::app
