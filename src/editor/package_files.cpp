#include "editor/package_files.h"

#include <map>
#include <mutex>
#include <system_error>

#include "editor/webcam_filter_processor.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMusicCopyPrefix = "bgmusic-";

bool isRegularFile(const fs::path& file) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(file, error)) && !error;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code error;
  const fs::path x = fs::canonical(a, error);
  if (error) return false;
  const fs::path y = fs::canonical(b, error);
  return !error && x == y;
}

bool isLowerHex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::optional<fs::path> filterCopyFor(const std::optional<fs::path>& webcam, CameraFilter filter,
                                      const std::optional<std::string>& backgroundImagePath) {
  if (!webcam || filter == CameraFilter::none) return std::nullopt;
  if (filter == CameraFilter::imageBackground && (!backgroundImagePath || backgroundImagePath->empty()))
    return std::nullopt;
  return WebcamFilterProcessor::processedFileURL(*webcam, filter, backgroundImagePath);
}

std::set<fs::path> ownFilesNamedBy(const ProjectData& data, const fs::path& package,
                                   const std::optional<fs::path>& webcam) {
  std::set<fs::path> files;
  for (const MusicRegionData& region : data.musicRegions)
    if (!region.fileName.empty()) files.insert(package / region.fileName);
  if (data.bgMusicFilename && !data.bgMusicFilename->empty()) files.insert(package / *data.bgMusicFilename);
  if (auto copy = filterCopyFor(webcam, data.webcamFilter, data.webcamBackgroundImagePath))
    files.insert(*copy);
  return files;
}

bool isMusicCopy(const fs::path& file, const fs::path& package) {
  return file.filename().string().starts_with(kMusicCopyPrefix) && isRegularFile(file) &&
         sameFolder(file.parent_path(), package);
}

bool isFilterCopy(const fs::path& file, const fs::path& webcam) {
  const std::string name = file.filename().string();
  const std::string stem = webcam.stem().string() + ".";
  if (!name.starts_with(stem) || !isRegularFile(file) ||
      !sameFolder(file.parent_path(), webcam.parent_path()))
    return false;
  const std::string rest = name.substr(stem.size());  // "<filter>[-<hash>].<mov|mp4>"
  for (CameraFilter filter : allCameraFilters) {
    if (filter == CameraFilter::none) continue;
    const std::string key(rawValue(filter));
    const std::string extension = filter == CameraFilter::removeBackground ? ".mov" : ".mp4";
    if (!rest.starts_with(key) || !rest.ends_with(extension)) continue;
    const std::string between = rest.substr(key.size(), rest.size() - key.size() - extension.size());
    if (between.empty()) return true;
    if (filter == CameraFilter::imageBackground && between.starts_with('-') &&
        isLowerHex(std::string_view(between).substr(1)))
      return true;
  }
  return false;
}

std::vector<fs::path> ownFilesIn(const fs::path& package, const std::optional<fs::path>& webcam) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(package, error), end; !error && it != end; it.increment(error))
    if (isMusicCopy(it->path(), package)) files.push_back(it->path());
  if (webcam) {
    error.clear();
    for (fs::directory_iterator it(webcam->parent_path(), error), end; !error && it != end;
         it.increment(error))
      if (isFilterCopy(it->path(), *webcam)) files.push_back(it->path());
  }
  return files;
}

std::uintmax_t totalSize(const std::vector<fs::path>& files) {
  std::uintmax_t total = 0;
  for (const fs::path& file : files) {
    std::error_code error;
    if (!isRegularFile(file)) continue;
    const std::uintmax_t size = fs::file_size(file, error);
    if (!error) total += size;
  }
  return total;
}

namespace {

// The files held for reading: how many holds name each, and which are to go once none does.
struct HeldFiles {
  std::mutex mutex;
  std::map<fs::path, int> holds;
  std::set<fs::path> toRemove;
};

// Never destroyed: a hold may be released by a thread that outlives the statics.
HeldFiles& heldFiles() {
  static auto* held = new HeldFiles;
  return *held;
}

fs::path heldKey(const fs::path& file) {
  std::error_code error;
  const fs::path absolute = fs::absolute(file, error);
  return (error ? file : absolute).lexically_normal();
}

class FileReadHold {
 public:
  explicit FileReadHold(std::set<fs::path> files) : files_(std::move(files)) {}
  FileReadHold(const FileReadHold&) = delete;
  FileReadHold& operator=(const FileReadHold&) = delete;
  ~FileReadHold() {
    HeldFiles& held = heldFiles();
    std::lock_guard lock(held.mutex);
    for (const fs::path& file : files_) {
      auto count = held.holds.find(file);
      if (count == held.holds.end() || --count->second > 0) continue;
      held.holds.erase(count);
      std::error_code ignored;
      if (held.toRemove.erase(file) > 0) fs::remove(file, ignored);
    }
  }

 private:
  const std::set<fs::path> files_;
};

}  // namespace

std::shared_ptr<const void> holdFilesForReading(const std::vector<fs::path>& files) {
  std::set<fs::path> keys;
  for (const fs::path& file : files)
    if (!file.empty()) keys.insert(heldKey(file));
  HeldFiles& held = heldFiles();
  std::lock_guard lock(held.mutex);
  for (const fs::path& key : keys) ++held.holds[key];
  return std::make_shared<const FileReadHold>(std::move(keys));
}

void keepFile(const fs::path& file) {
  HeldFiles& held = heldFiles();
  std::lock_guard lock(held.mutex);
  held.toRemove.erase(heldKey(file));
}

void removeOnceUnread(const fs::path& file) {
  const fs::path key = heldKey(file);
  HeldFiles& held = heldFiles();
  std::lock_guard lock(held.mutex);
  if (held.holds.contains(key)) {
    held.toRemove.insert(key);
    return;
  }
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace korvane
