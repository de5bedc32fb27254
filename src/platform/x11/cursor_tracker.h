#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_platform.h"
#include "capture/recording_clock.h"
#include "model/telemetry.h"

namespace korvane {

namespace x11 {
class Connection;
class WakeSignal;
struct CursorImage;
}  // namespace x11

// Where the pointer is during a recording, and what the cursor looks like.
//
// A thread of its own listens to XInput2 raw motion on the root window (every move and
// drag, whatever window it happens over and whoever grabs the pointer) and to XInput2 motion
// there (which a warp of the pointer makes too, without raw motion), reads the pointer's
// position in root coordinates after each burst of motion and stamps it with the uptime
// and wall clock of that moment. The samples go to the telemetry sink once a second (after
// startBufferFlushTimer()) and all the rest when stopTracking() returns.
//
// Cursor pictures: captureCursorImages() saves the seventeen standard cursors of the cursor
// theme (a drawn arrow when the theme has none), and from then on every cursor the X
// server shows (XFixes) is saved the first time it is seen, once per identifier (see
// cursorIdentifier in cursor_images.h).
class X11CursorTracker : public CursorTracker {
 public:
  explicit X11CursorTracker(std::shared_ptr<TelemetrySink> telemetry, std::string displayName = {},
                            const RecordingClock& clock = RecordingClock::system());
  ~X11CursorTracker() override;

  void startPositionTracking() override;
  void captureCursorImages() override;
  void startBufferFlushTimer() override;
  void stopTracking() override;
  void setPaused(bool paused) override { isPaused_ = paused; }

  bool isTracking() const { return thread_.joinable(); }
  // Bursts of motion handled so far, paused ones included (tests wait on it).
  std::uint64_t motionBursts() const { return motionBursts_; }
  // Cursor changes handled so far.
  std::uint64_t cursorChanges() const { return cursorChanges_; }

 private:
  void run();
  void flush();
  void handleCursorChange();
  void saveCursor(const std::string& id, const x11::CursorImage& image, bool standard);

  std::shared_ptr<TelemetrySink> telemetry_;
  std::string displayName_;
  const RecordingClock& clock_;

  std::unique_ptr<x11::Connection> connection_;
  std::unique_ptr<x11::WakeSignal> wake_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> isPaused_{false};
  std::atomic<bool> flushTimerStarted_{false};
  std::atomic<bool> watchingCursors_{false};
  std::atomic<std::uint64_t> motionBursts_{0};
  std::atomic<std::uint64_t> cursorChanges_{0};
  std::uint8_t xfixesFirstEvent_ = 0;

  std::mutex bufferMutex_;
  std::vector<MouseMoveEvent> positionBuffer_;

  std::mutex cursorMutex_;
  std::set<std::string> savedCursorIds_;
  std::map<std::uint32_t, std::string> cursorSerials_;  // tracking thread only
};

}  // namespace korvane
