#include "jobs/package_writes.h"

#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace korvane::packages {

namespace {

std::mutex& writes() {
  static std::mutex mutex;
  return mutex;
}

// The moves seen in this process, old folder → new one. A few entries a session: kept.
std::mutex& movesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<fs::path, fs::path>& moves() {
  static std::map<fs::path, fs::path> map;
  return map;
}

// The same folder named the same way: absolute, normal, without a trailing separator.
fs::path key(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec).lexically_normal();
  if (ec) path = folder.lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

}  // namespace

fs::path whereNow(const fs::path& package) {
  std::lock_guard lock(movesMutex());
  fs::path now = key(package);
  // Each move goes to a new place; the bound guards against a cycle all the same.
  for (std::size_t step = 0; step <= moves().size(); ++step) {
    const auto next = moves().find(now);
    if (next == moves().end()) break;
    now = next->second;
  }
  return now;
}

bool writeInto(const fs::path& package, const std::function<void(const fs::path& folder)>& write) {
  std::lock_guard hold(writes());
  const fs::path folder = whereNow(package);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  write(folder);
  return true;
}

std::unique_lock<std::mutex> holdWrites() {
  return std::unique_lock(writes());
}

void recordMove(const fs::path& from, const fs::path& to) {
  std::lock_guard lock(movesMutex());
  const fs::path source = key(from);
  const fs::path destination = key(to);
  if (source == destination) return;
  moves()[source] = destination;
  // A later move back to the old place starts afresh.
  moves().erase(destination);
}

}  // namespace korvane::packages
