#pragma once

// The key-click samples of code typing: five short sounds, heard while a
// code-typing region types in playback and placed in the exported audio at
// the same steps, so that playback and export choose the same sample for
// the same step.
//
// The samples are looked up as "keystroke_1.caf" … "keystroke_5.caf" in the
// resource folders (their "Sounds" folder first, then their top level). A
// number found in no resource folder is made by our own synthesis and kept
// in the cache folder, checked on every start and written anew when it is
// damaged. A sample that can be neither found nor made is left out.

#include <filesystem>
#include <vector>

namespace korvane::codetyping {

inline constexpr int kTypingSampleRate = 44100;
inline constexpr int kTypingSampleCount = 5;

// Key click number 1…5: 40 ms of mono audio at 44.1 kHz, the same on every
// machine. Empty for other numbers.
std::vector<float> synthesizeKeystroke(int number);

// The user's cache folder for our generated sounds: $XDG_CACHE_HOME (or
// ~/.cache) followed by "Velmora".
std::filesystem::path soundCacheFolder();

class TypingSounds {
 public:
  TypingSounds(std::vector<std::filesystem::path> resourceFolders, std::filesystem::path cacheFolder);

  // The process-wide samples, found or made on first use (thread-safe). The
  // resource folders are $KORVANE_RESOURCES when set, and the "share/korvane"
  // folder beside the program's own folder.
  static const TypingSounds& shared();

  // The usable sample files in number order (at most five).
  const std::vector<std::filesystem::path>& sampleFiles() const { return files_; }

  // Which sample (index into sampleFiles()) a step plays: seed modulo the
  // count for a seed of 0 or more. -1 without samples or for a negative seed.
  int sampleForSeed(int seed) const;

 private:
  std::vector<std::filesystem::path> files_;
};

}  // namespace korvane::codetyping
