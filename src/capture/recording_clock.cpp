#include "capture/recording_clock.h"

#include <time.h>

namespace korvane {

namespace {

double secondsOf(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace korvane
