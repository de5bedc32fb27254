#pragma once

// Background work that writes into a project's folder (the preview image, a copy of an
// imported music file) while the project may move: Save As turns a never-saved recording
// into a package elsewhere and removes the recording's folder. A write asks here where the
// project is now and holds off moves and removals while it writes, so it follows its project
// and never lands in a folder that was removed (which would make the folder anew). Any
// thread.

#include <filesystem>
#include <functional>
#include <mutex>

namespace korvane::packages {

// Runs `write` with the folder where `package` is now, following its moves, while no move
// or removal can happen. Runs nothing and returns false when that folder is not there.
bool writeInto(const std::filesystem::path& package,
               const std::function<void(const std::filesystem::path& folder)>& write);

// Where `package` is now, following its moves (itself when it never moved).
std::filesystem::path whereNow(const std::filesystem::path& package);

// Holds off every write of writeInto() while the lock is held: taken around copying a
// project and removing its old folder.
[[nodiscard]] std::unique_lock<std::mutex> holdWrites();

// From now on, writes for `from` go to `to`. Call while holding the writes.
void recordMove(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace korvane::packages
