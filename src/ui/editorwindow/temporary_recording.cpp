#include "ui/editorwindow/temporary_recording.h"

#include <algorithm>
#include <iterator>

#include "jobs/package_writes.h"

namespace fs = std::filesystem;

namespace korvane::ui {

namespace {

// The absolute, lexically normal form of a path without a trailing separator.
fs::path plain(const fs::path& p, std::error_code& ec) {
  fs::path result = fs::absolute(p, ec).lexically_normal();
  if (!result.has_filename() && result.has_parent_path() && result != result.root_path())
    result = result.parent_path();
  return result;
}

}  // namespace

bool liesStrictlyInside(const fs::path& folder, const fs::path& candidate) {
  if (folder.empty() || candidate.empty()) return false;
  std::error_code ec;
  const fs::path c = plain(candidate, ec);
  if (ec || !c.has_filename() || c.filename() == "." || c.filename() == "..") return false;
  // The candidate itself is what would be removed: it must be a folder, not a link to one.
  const fs::file_status status = fs::symlink_status(c, ec);
  if (ec || status.type() != fs::file_type::directory) return false;
  const fs::path parent = fs::canonical(c.parent_path(), ec);
  if (ec) return false;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path full = parent / c.filename();
  const auto baseCount = std::distance(base.begin(), base.end());
  const auto fullCount = std::distance(full.begin(), full.end());
  if (fullCount <= baseCount) return false;
  return std::equal(base.begin(), base.end(), full.begin());
}

bool removeFolderInside(const fs::path& folder, const fs::path& candidate) {
  if (!liesStrictlyInside(folder, candidate)) return false;
  const auto hold = packages::holdWrites();
  std::error_code ec;
  fs::remove_all(candidate, ec);
  return !ec;
}

}  // namespace korvane::ui
