// The alignment trial: on a private Xvfb and PulseAudio, a window flashes white while a tone is
// played into the default sink at the same instant (the flash-and-tone fixture of the tests).
// - Offset: N short recordings with one flash each; for each, the tone's onset in the system
//   audio file less the flash's instant in the movie. Every recording connects to PulseAudio
//   afresh, which grants its stream a latency of its own.
// - Drift: one long recording with a flash every 2 s; the slope of the offsets over the
//   recording, in milliseconds per minute.
// The movie places each flash between the last picture without it and the first with it, read
// 250 times a second: that half-interval is printed beside each offset as the measure's own
// resolution (the reference the figures can be held against).

#include "alignment_trial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "flash_and_tone.h"
#include "support/temp_dir.h"
#include "x11_test_support.h"

using namespace korvane;

int runAlignmentTrial(int recordings, double driftSeconds) {
  test::TestXServer server(128, 96);
  test::TestPulseServer pulse;

  std::printf("Alignment: %d recordings of about 2 s, one flash and tone each\n", recordings);
  std::vector<double> offsets;
  int failed = 0;
  for (int i = 1; i <= recordings; ++i) {
    test::TempDir dir;
    const test::FlashAndToneResult result =
        test::recordFlashesAndTones(server.name(), pulse.server(), dir.path());
    if (!result.problem.empty() || result.flashes.size() != 1) {
      std::printf("  recording %2d: %s\n", i, result.problem.c_str());
      ++failed;
      continue;
    }
    const auto& flash = result.flashes.front();
    offsets.push_back(flash.offsetMs());
    std::printf("  recording %2d: audio %+6.1f ms from the picture (flash placed within +-%.1f ms)\n", i,
                flash.offsetMs(), flash.uncertaintyMs());
  }
  double worst = 0;
  for (double offset : offsets) worst = std::max(worst, std::fabs(offset));
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  std::printf("  median %+.1f ms, worst |offset| %.1f ms over %zu recordings (%d failed)\n", median, worst,
              offsets.size(), failed);

  bool driftOk = true;
  double slopePerMinute = 0;
  if (driftSeconds > 0) {
    test::FlashAndToneSettings settings;
    settings.flashEverySeconds = 2.0;
    settings.flashes = std::max(2, static_cast<int>(driftSeconds / settings.flashEverySeconds));
    std::printf("Drift: one recording of %.0f s, a flash and tone every %.0f s\n",
                settings.flashEverySeconds * settings.flashes, settings.flashEverySeconds);
    test::TempDir dir;
    const test::FlashAndToneResult result =
        test::recordFlashesAndTones(server.name(), pulse.server(), dir.path(), settings);
    if (!result.problem.empty()) {
      std::printf("  %s\n", result.problem.c_str());
      driftOk = false;
    } else {
      // Least squares over (time in the movie, offset).
      double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, least = 1e9, most = -1e9;
      for (const auto& flash : result.flashes) {
        const double x = flash.firstLitPicture / 60.0;  // minutes
        const double y = flash.offsetMs();
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        least = std::min(least, y);
        most = std::max(most, y);
      }
      slopePerMinute = (n * sxy - sx * sy) / (n * sxx - sx * sx);
      const auto& first = result.flashes.front();
      const auto& last = result.flashes.back();
      std::printf("  first flash at %.1f s: %+.1f ms; last at %.1f s: %+.1f ms; range %+.1f to %+.1f ms\n",
                  first.firstLitPicture, first.offsetMs(), last.firstLitPicture, last.offsetMs(), least,
                  most);
      std::printf("  drift %+.2f ms per minute\n", slopePerMinute);
      worst = std::max({worst, std::fabs(least), std::fabs(most)});
    }
  }

  const bool ok = failed == 0 && worst < 20 && driftOk && std::fabs(slopePerMinute) < 5;
  std::printf("%s\n",
              ok ? "goal met: audio within 20 ms of the picture in every recording, drift under 5 ms a minute"
                 : "goal missed: audio 20 ms or more from the picture, or drift of 5 ms a minute or more");
  return ok ? 0 : 1;
}
