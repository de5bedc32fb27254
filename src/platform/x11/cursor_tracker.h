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
#include "platform/x11/server_time.h"

namespace korvane {

namespace x11 {
class Connection;
class WakeSignal;
struct CursorImage;
}  // namespace x11

// Where the pointer is during a recording, and what the cursor looks like.
//
// A thread of its own is told every move of the pointer by the X server's RECORD extension
// (whatever window it happens over, whoever grabs the pointer, a warp by a program too), with
// the position in root coordinates and the server's time of the move, which is placed on the
// uptime and wall clock (ServerTimeMapping): a thread held back by a busy machine still
// records each move where and when it was made. Where the server has no RECORD, it listens to
// XInput2 raw motion and motion on the root window instead, reads the pointer's position after
// each burst of motion and stamps it with the moment it read it. The samples go to the
// telemetry sink once a second (after startBufferFlushTimer()) and all the rest when
// stopTracking() returns: with RECORD, every move the server made before it.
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
  // Asks RECORD for the pointer's moves on a connection of their own; false without RECORD.
  bool recordMoves();
  // Takes the moves RECORD has told so far; false when it told none.
  bool readRecordedMoves();
  // Stops RECORD and takes what it told before.
  void finishRecordedMoves();
  // Takes the moves in one of RECORD's replies; false at the end of its data.
  bool takeRecorded(const void* reply);
  void run();
  void flush();
  void handleCursorChange();
  void saveCursor(const std::string& id, const x11::CursorImage& image, bool standard);

  std::shared_ptr<TelemetrySink> telemetry_;
  std::string displayName_;
  const RecordingClock& clock_;

  std::unique_ptr<x11::Connection> connection_;
  // RECORD's: the connection its data comes on, its context and the request it answers.
  std::unique_ptr<x11::Connection> recording_;
  std::uint32_t recordContext_ = 0;
  unsigned int recordRequest_ = 0;
  x11::ServerTimeMapping serverTimes_;  // tracking thread only, once started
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
