#pragma once

#include <cstdint>

namespace korvane {

// The two clocks of a recording. Every telemetry record and metadata.json carry times in
// milliseconds of both: the system uptime (awake time since boot; time asleep does not
// count) and the wall clock (since 1970).
class RecordingClock {
 public:
  virtual ~RecordingClock() = default;
  virtual double uptimeSeconds() const = 0;
  virtual double unixSeconds() const = 0;

  // The machine's clocks: CLOCK_MONOTONIC for the uptime, CLOCK_REALTIME for the wall clock.
  static const RecordingClock& system();
};

// CLOCK_MONOTONIC in nanoseconds: the time stamps capture sources put on their samples.
std::int64_t uptimeNanoseconds();

// The uptime (ns) at which the wall clock read `unixNs` (ns since 1970), for a time another
// process took on the wall clock. The two clocks are read side by side; a pair that the thread
// was held up between (a busy machine) is read again, as it would tie the wall clock to a
// later uptime.
std::int64_t uptimeAtUnixTime(std::int64_t unixNs);

}  // namespace korvane
