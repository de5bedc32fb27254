#pragma once

// What the benchmarks that measure a whole process share: each case runs in a child process of
// its own (this program again), so that its peak memory is its own and not its parent's.

#include <string>
#include <vector>

namespace korvane::bench {

// This process's peak resident memory (VmHWM) in MB.
double peakMB();
// The processor time this process has used, user and system, in seconds.
double cpuSeconds();
// The load averages of 1, 5 and 15 minutes, as /proc/loadavg gives them ("2.10 1.75 1.60").
std::string loadAverage();
// Runs this program again with `arguments` (the first is its name) and waits for it; true
// when it ended with exit code 0.
bool runSelf(const std::vector<std::string>& arguments);

}  // namespace korvane::bench
