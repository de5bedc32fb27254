#include "codetyping/typing_sounds.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <system_error>

#include "platform/media/caf_file.h"

namespace korvane::codetyping {

std::vector<float> synthesizeKeystroke(int number) {
  if (number < 1 || number > kTypingSampleCount) return {};
  constexpr int kFrames = kTypingSampleRate * 40 / 1000;
  std::vector<float> samples(kFrames);
  std::uint32_t state = 2891336453u + static_cast<std::uint32_t>(number) * 7919u;
  const double body = 170.0 + 45.0 * number;  // Hz
  const double noiseDecay = 260.0 + 35.0 * number;
  double previous = 0.0;
  for (int i = 0; i < kFrames; ++i) {
    state = state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
    const double t = static_cast<double>(i) / kTypingSampleRate;
    const double click = (noise - previous) * std::exp(-t * noiseDecay) * 0.35;
    const double thock = 0.45 * std::sin(2.0 * std::numbers::pi * body * t) * std::exp(-t * 110.0);
    previous = noise;
    samples[static_cast<std::size_t>(i)] = static_cast<float>(click + thock);
  }
  return samples;
}

std::filesystem::path soundCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (cache && *cache && std::filesystem::path(cache).is_absolute()) {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".cache";
  }
  return base / "Velmora";
}

TypingSounds::TypingSounds(std::vector<std::filesystem::path> resourceFolders,
                           std::filesystem::path cacheFolder) {
  for (int n = 1; n <= kTypingSampleCount; ++n) {
    const std::string name = "keystroke_" + std::to_string(n) + ".caf";
    std::filesystem::path found;
    for (const std::filesystem::path& folder : resourceFolders) {
      for (const std::filesystem::path& candidate : {folder / "Sounds" / name, folder / name}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) {
          found = candidate;
          break;
        }
      }
      if (!found.empty()) break;
    }
    if (found.empty() && !cacheFolder.empty()) {
      const std::vector<float> samples = synthesizeKeystroke(n);
      const std::filesystem::path cached = cacheFolder / name;
      if (media::ensureMonoFloatCaf(cached, samples, kTypingSampleRate)) found = cached;
    }
    if (!found.empty()) files_.push_back(found);
  }
}

const TypingSounds& TypingSounds::shared() {
  static const TypingSounds sounds = [] {
    std::vector<std::filesystem::path> folders;
    if (const char* resources = std::getenv("KORVANE_RESOURCES"); resources && *resources)
      folders.emplace_back(resources);
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back(program.parent_path().parent_path() / "share" / "korvane");
    return TypingSounds(folders, soundCacheFolder());
  }();
  return sounds;
}

int TypingSounds::sampleForSeed(int seed) const {
  if (files_.empty() || seed < 0) return -1;
  return seed % static_cast<int>(files_.size());
}

}  // namespace korvane::codetyping
