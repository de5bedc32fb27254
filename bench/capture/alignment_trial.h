#pragma once

// The alignment trial of bench_capture: how far the system audio lies from the picture.
//   bench_capture alignment [recordings] [drift seconds]   (default 10 and 60)
int runAlignmentTrial(int recordings, double driftSeconds);
