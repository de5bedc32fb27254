#include "editor/package_paths.h"

#include <system_error>

namespace korvane {

namespace fs = std::filesystem;

bool liesInsideFolder(const fs::path& folder, const fs::path& file) {
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error) return false;
  const fs::path target = fs::canonical(file, error);
  if (error) return false;
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (t == target.end() || *r != *t) return false;
  }
  return t != target.end();  // the folder itself is not inside it
}

std::optional<fs::path> resolveInsideFolder(const fs::path& folder, std::string_view relative) {
  if (relative.empty()) return std::nullopt;
  const fs::path rel{std::string(relative)};
  if (rel.has_root_path()) return std::nullopt;
  for (const fs::path& part : rel) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  fs::path candidate = folder / rel;
  std::error_code error;
  if (!fs::exists(candidate, error) || error) return std::nullopt;
  if (!liesInsideFolder(folder, candidate)) return std::nullopt;
  return candidate;
}

}  // namespace korvane
