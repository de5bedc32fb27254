#pragma once

#include <filesystem>

namespace korvane::ui {

// True when `candidate` is a real folder (not a link) whose canonical path
// lies strictly inside the canonical `folder`, compared component by
// component: the folder itself, a sibling that merely shares its name as a
// prefix ("InProgressOld") and anything outside are not.
bool liesStrictlyInside(const std::filesystem::path& folder, const std::filesystem::path& candidate);

// Removes `candidate` with everything in it when it lies strictly inside
// `folder`; links inside it are removed, never followed. False when it was
// left alone or could not be removed completely. Background writes into the
// folder (its preview image, its icon) are held off meanwhile, so that none
// lands in it half-removed; the caller must not hold them already.
bool removeFolderInside(const std::filesystem::path& folder, const std::filesystem::path& candidate);

}  // namespace korvane::ui
