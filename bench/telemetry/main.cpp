// Generates a mousemoves-0.json of 1,000,000 pointer moves, then reads it and writes it
// with the telemetry code and prints events per second for each.
//
//   bench_telemetry [folder]   (default: a temporary folder, removed afterwards)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/telemetry.h"

namespace {

using korvane::MouseMoveEvent;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEvents = 1'000'000;
constexpr int kRounds = 5;

// About 4.6 hours of pointer movement at 60 moves per second, with fractional times and
// positions as the pointer tracker records them.
std::vector<MouseMoveEvent> generate() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  std::normal_distribution<double> step(0.0, 6.0);
  std::vector<MouseMoveEvent> events;
  events.reserve(kEvents);
  double uptime = 86'400'123.456, unix = 1'712'345'678'901.234, x = 960, y = 540;
  for (std::size_t i = 0; i < kEvents; ++i) {
    const double dt = 16.667 + jitter(random);
    uptime += dt;
    unix += dt;
    x = std::clamp(x + step(random), 0.0, 3839.5);
    y = std::clamp(y + step(random), 0.0, 2159.5);
    events.push_back({uptime, unix, std::round(x * 2) / 2, std::round(y * 4) / 4});
  }
  return events;
}

template <class F>
double bestSeconds(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ownFolder = argc < 2;
  const std::filesystem::path folder =
      ownFolder
          ? std::filesystem::temp_directory_path() / ("korvane-bench-telemetry-" + std::to_string(::getpid()))
          : std::filesystem::path(argv[1]);
  std::filesystem::create_directories(folder);
  const auto file = folder / MouseMoveEvent::fileName;

  const auto events = generate();
  korvane::writeTelemetryFile(file, events);
  const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  std::printf("%s: %zu events, %.1f MB\n", file.c_str(), events.size(), megabytes);

  std::vector<MouseMoveEvent> read;
  const double readSeconds = bestSeconds([&] { read = korvane::readTelemetryFile<MouseMoveEvent>(file); });
  if (read != events) {
    std::fprintf(stderr, "the events read back differ from the events written\n");
    return 1;
  }
  const auto out = folder / "mousemoves-0.rewritten.json";
  const double writeSeconds = bestSeconds([&] { korvane::writeTelemetryFile(out, read); });

  std::printf("read:  %10.0f events/s  %7.1f MB/s  (%.3f s, best of %d)\n", kEvents / readSeconds,
              megabytes / readSeconds, readSeconds, kRounds);
  std::printf("write: %10.0f events/s  %7.1f MB/s  (%.3f s, best of %d, flushed to disk)\n",
              kEvents / writeSeconds, megabytes / writeSeconds, writeSeconds, kRounds);

  std::filesystem::remove(out);
  if (ownFolder) std::filesystem::remove_all(folder);
  return 0;
}
