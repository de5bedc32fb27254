#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/audio_alignment.h"
#include "capture/capture_platform.h"
#include "capture/capture_sinks.h"

namespace korvane {

class SystemAudioCapture;

// What a screen stream reads, worked out from what the recording engine chose.
struct CapturePlan {
  // Window mode reads one window (its top-level window, whole); the other modes read an
  // area of the root window.
  bool readsWindow = false;
  std::uint32_t windowID = 0;  // window mode: the client window
  // The other modes: the area of the root window, in whole pixels.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // The client windows to leave out (display and area modes).
  std::vector<std::uint32_t> excludedWindowIDs;

  friend bool operator==(const CapturePlan&, const CapturePlan&) = default;
};

// Display mode reads the display at its own pixel size; window mode the window, whose
// first picture fixes the movie's size (each side truncated, even); area mode the area, at
// the display's origin plus the source rectangle, each side truncated. Throws
// RecordingError::captureConfigurationFailed for an area smaller than 2 by 2 pixels.
CapturePlan planCapture(const ContentFilter& filter, const ShareableDisplay& display, CaptureMode captureMode,
                        const std::optional<RectD>& sourceRect);

// The screen stream of a display, window or area recording on X11, with the system audio.
// A thread of its own reads the screen at up to 60 pictures a second through MIT-SHM (the
// pointer is not in the pictures: it is recorded apart), each straight into a segment of a
// small pool, stamps it with the uptime at which it was read and hands it to the display
// sink with its segment, which comes back to the pool once the sink lets go of it (the
// session writer: once the picture is encoded; no copy on the way); windows of this
// application are painted out (WindowExcluder). The sink is told the size to be read at the
// start, so that the writer's encoder is ready for the first picture. When the stream ends by
// itself (the window closes, the X connection breaks) it tells the stream-stopped handler.
// System audio comes from PulseAudio (SystemAudioCapture) into the systemAudio sink, started
// with the movie's first picture (FirstPictureAlignment).
class X11ScreenCaptureManager : public ScreenCaptureManager {
 public:
  static constexpr int kFramesPerSecond = 60;

  struct Statistics {
    std::int64_t framesDelivered = 0;  // handed to the display sink
    std::int64_t framesMissed = 0;     // ticks skipped because reading fell behind
    std::int64_t readFailures = 0;
    std::int64_t framesPatched = 0;  // pictures with an excluded window painted out
    double readSeconds = 0;          // time spent reading and painting
    double handOverSeconds = 0;      // time spent handing pictures to the display sink
    // Where a tick's time went besides: how late the thread woke for it (before the reading),
    // and how long the X server took to answer the read (part of the reading), together and at most.
    double lateSeconds = 0;
    double longestLateSeconds = 0;
    double answerSeconds = 0;
    double longestAnswerSeconds = 0;
  };

  // `displayName` and `pulseServer` empty: $DISPLAY and the default PulseAudio server.
  X11ScreenCaptureManager(const CaptureSinks& sinks, std::string displayName = {},
                          std::string pulseServer = {}, int framesPerSecond = kFramesPerSecond);
  ~X11ScreenCaptureManager() override;

  // Throws X11Error, RecordingError or the system audio's std::runtime_error.
  void startCapture(const ContentFilter& filter, const ShareableDisplay& display, bool captureAudio,
                    CaptureMode captureMode, const std::optional<RectD>& sourceRect) override;
  void stopCapture() override;
  void setPaused(bool paused) override;

  bool isPaused() const { return paused_; }
  Statistics statistics() const;
  // True once the stream ended by itself (the window closed, the X server went away).
  bool stoppedByItself() const { return stoppedByItself_; }
  // The uptime of the first picture handed to the display sink (the movie's time zero); -1 before.
  std::int64_t firstFrameUptimeNs() const { return alignment_.firstPictureNs(); }

 private:
  struct Reader;

  void run();
  void stopStream(const std::string& error);

  FirstPictureAlignment alignment_;
  std::string displayName_;
  std::string pulseServer_;
  int framesPerSecond_;

  std::unique_ptr<Reader> reader_;
  std::unique_ptr<SystemAudioCapture> systemAudio_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stoppedByItself_{false};

  mutable std::mutex statisticsMutex_;
  Statistics statistics_;
};

}  // namespace korvane
