#pragma once

#include <cstdint>
#include <optional>

namespace korvane::x11 {

// Places the X server's event times (milliseconds, 32 bits, wrapping after 49 days, on a
// clock of the server's own) on this process's uptime clock. The smallest gap ever seen
// between an event's server time and the uptime it was read at is the best estimate of
// the clocks' offset: that event was read almost at once. An event read late (a busy
// machine held the reading thread up) then still gets the time it was made at, never a
// time after it was read.
class ServerTimeMapping {
 public:
  // `serverTime` of an event read at `readAtMs` (uptime). Returns the event's uptime.
  double uptimeMsOf(std::uint32_t serverTime, double readAtMs) {
    if (!last_) {
      extended_ = serverTime;
    } else {
      extended_ += static_cast<std::int32_t>(serverTime - *last_);
    }
    last_ = serverTime;
    const double lag = readAtMs - static_cast<double>(extended_);
    if (!offset_ || lag < *offset_) offset_ = lag;
    return static_cast<double>(extended_) + *offset_;
  }

 private:
  std::optional<std::uint32_t> last_;
  std::int64_t extended_ = 0;  // the server's time, unwrapped
  std::optional<double> offset_;
};

}  // namespace korvane::x11
