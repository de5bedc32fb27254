#include "capture/recording_clock.h"

#include <time.h>

namespace korvane {

namespace {

double secondsOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::int64_t nanosecondsOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class SystemClock final : public RecordingClock {
 public:
  double uptimeSeconds() const override { return secondsOf(CLOCK_MONOTONIC); }
  double unixSeconds() const override { return secondsOf(CLOCK_REALTIME); }
};

}  // namespace

const RecordingClock& RecordingClock::system() {
  static const SystemClock clock;
  return clock;
}

std::int64_t uptimeNanoseconds() {
  return nanosecondsOf(CLOCK_MONOTONIC);
}

std::int64_t uptimeAtUnixTime(std::int64_t unixNs) {
  std::int64_t uptime = 0;
  std::int64_t wall = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::int64_t before = nanosecondsOf(CLOCK_MONOTONIC);
    wall = nanosecondsOf(CLOCK_REALTIME);
    const std::int64_t after = nanosecondsOf(CLOCK_MONOTONIC);
    uptime = before + (after - before) / 2;
    if (after - before < 100'000) break;
  }
  return uptime - (wall - unixNs);
}

}  // namespace korvane
