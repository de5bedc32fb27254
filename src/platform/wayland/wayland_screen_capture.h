#pragma once

#include <QDBusConnection>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/audio_alignment.h"
#include "capture/capture_platform.h"
#include "capture/capture_sinks.h"
#include "model/telemetry.h"

namespace korvane {

class SystemAudioCapture;

namespace wayland {
class ScreenCastPortal;
class PipeWireScreenStream;
struct PortalStream;
struct StreamCursor;
}  // namespace wayland

// Keeps the desktop portal's restore tokens between recordings, one for each output (by its
// name), so that a later recording of an output is not asked about again. An empty token
// forgets the output's. The default keeps them in the application's settings.
struct RestoreTokenStore {
  std::function<std::string(const std::string& output)> load;
  std::function<void(const std::string& output, const std::string& token)> save;

  // QSettings group "screenCastRestoreTokens", a key for each output.
  static RestoreTokenStore settings();
};

// The screen stream of a display, window or area recording on a Wayland desktop, with the
// system audio.
//
// The last picture of each output that a recording received, for the next recording of that
// output. A desktop's portal sends pictures only when the screen changes, and a stream of an
// output it shared before may send none at all while that output stays still.
class KeptPictures {
 public:
  struct Picture {
    int streamWidth = 0, streamHeight = 0;  // the stream's pixels
    // The part of the stream's picture it shows; width 0: the whole picture.
    int x = 0, y = 0, width = 0, height = 0;
    SharedPicture picture;
  };

  void keep(const std::string& output, Picture picture);
  std::optional<Picture> find(const std::string& output) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Picture> pictures_;
};

// The desktop's ScreenCast portal shares a monitor (display and area modes: the portal's
// restore token for the display chosen, kept in the token store, spares the user its question
// the next time) or a window (window mode: the portal asks which, each time); PipeWire carries
// the pictures
// (PipeWireScreenStream). A thread of its own hands the newest picture to the display sink at
// a steady rate, the stream's own up to 60 a second, stamped with the uptime of that tick: a
// picture that has not changed is handed on again (the portal sends pictures only when the
// screen changes), in its buffer, without a copy. Area mode crops the monitor's stream to the
// area, scaled from the display's points to the stream's pixels.
//
// The movie holds a picture from the first tick, the recording's start, to the stop. A new
// stream sends the screen as it is at once, which may be before the start has worked out the
// crop (that picture is kept and cut once it has); the first tick waits for it a moment
// (kFirstPictureWait). A stream of an output the portal shared before may send nothing until
// the screen changes: the picture of the output that the last recording received (kept in
// Options::keptPictures, when its size and crop fit) stands in until the stream sends its own.
// Without either, the first picture the stream sends, whenever it comes, is stamped with the
// first tick. The system audio and the cursor's positions are kept from the first tick
// whether pictures come or not: a recording of a screen that sent no picture at all has its
// sound and telemetry, no movie, and says so (stopNotice()).
//
// The cursor: where the portal sends it as metadata, its positions go to the telemetry sink
// (in the recorded display's, or window's, points), stamped with the tick of the picture they
// came with, so that they lie on the movie's time base, and each new cursor picture is saved
// once; elsewhere the cursor is drawn into the pictures. System audio comes from PulseAudio
// (PipeWire's PulseAudio service) as on X11, started with the movie's first picture.
class WaylandScreenCaptureManager : public ScreenCaptureManager {
 public:
  static constexpr int kFramesPerSecond = 60;
  // How long the first tick waits for the stream's own first picture before a kept one stands in.
  static constexpr std::chrono::milliseconds kFirstPictureWait{250};
  // Logged at the stop of a recording that received no picture, and its stopNotice().
  static constexpr std::string_view kNoPictureMessage =
      "The screen sent no picture during the recording, so it was kept without a screen movie.";

  struct Options {
    std::string pulseServer;             // empty: the default PulseAudio server
    RestoreTokenStore restoreTokens;     // empty functions: nothing kept
    std::optional<QDBusConnection> bus;  // none: the session bus
    // Records this node of the default PipeWire daemon without asking the portal (tests and
    // benchmarks stand a producer of their own in for the desktop).
    std::optional<std::uint32_t> pipeWireNode;
    int framesPerSecond = kFramesPerSecond;
    // The outputs and their names, to ask the portal for the display chosen and to check that
    // the monitor it shares is that one (where it says where the monitor lies). None: the
    // portal's choice is taken as it comes.
    struct Output {
      ShareableDisplay display;
      std::string name;
    };
    std::vector<Output> outputs;
    // Called just before the portal asks the user which monitor to share, with what to choose.
    std::function<void(const std::string&)> choiceNotice;
    // The last picture of each output, shared by the recordings; none: nothing kept.
    std::shared_ptr<KeptPictures> keptPictures;
    // Called on the starting thread once the stream is connected, before the start has set up
    // the crop, while the stream may already hand over pictures (tests hold the start there).
    std::function<void()> connected;
  };

  struct Statistics {
    std::int64_t framesDelivered = 0;   // handed to the display sink
    std::int64_t framesRepeated = 0;    // of them, a picture handed on again
    std::int64_t framesMissed = 0;      // ticks skipped because the thread fell behind
    std::int64_t picturesReceived = 0;  // from PipeWire
    std::int64_t picturesReplaced = 0;  // received, then replaced by a newer one before a tick took it
    std::int64_t cursorSamples = 0;     // positions handed to the telemetry sink
    bool keptPictureUsed = false;       // the last recording's picture stood in at the start
  };

  WaylandScreenCaptureManager(const CaptureSinks& sinks, Options options);
  ~WaylandScreenCaptureManager() override;

  // Throws wayland::PortalError, wayland::PipeWireError, RecordingError or the system audio's
  // std::runtime_error.
  void startCapture(const ContentFilter& filter, const ShareableDisplay& display, bool captureAudio,
                    CaptureMode captureMode, const std::optional<RectD>& sourceRect) override;
  void stopCapture() override;
  void setPaused(bool paused) override;
  // kNoPictureMessage after the stop of a recording that received no picture and had no kept
  // one: it has no movie.
  std::optional<std::string> stopNotice() const override;

  Statistics statistics() const;
  // The uptime of the first picture handed to the display sink; -1 before.
  std::int64_t firstFrameUptimeNs() const { return alignment_.firstPictureNs(); }
  // The cursor mode the portal granted (see ScreenCastOffer); 0 without a portal.
  std::uint32_t cursorMode() const { return cursorMode_; }

 private:
  struct Pool;
  struct Crop {
    int x = 0, y = 0, width = 0, height = 0;  // in the stream's pixels; width 0: the whole picture
  };

  // Starts a portal session for the monitor `display` (or a window); returns its stream.
  // `output` is set to the name of the output shared, where it is known.
  wayland::PortalStream startPortal(const ShareableDisplay& display, bool window, std::string& output);
  // `picture` cut to `crop` in a buffer of the pool.
  SharedPicture cropped(const media::ImageView& picture, const Crop& crop);
  void receivePicture(const media::ImageView& picture);
  void receiveCursor(const wayland::StreamCursor& cursor);
  // A position in the stream's pixels in the recorded display's or window's points; under mutex_.
  std::pair<double, double> inCursorSpace(int x, int y) const;
  void run();
  void flushMoves();

  FirstPictureAlignment alignment_;
  std::shared_ptr<TelemetrySink> telemetry_;
  Options options_;

  std::unique_ptr<wayland::ScreenCastPortal> portal_;
  std::unique_ptr<wayland::PipeWireScreenStream> stream_;
  std::unique_ptr<SystemAudioCapture> systemAudio_;
  std::shared_ptr<Pool> pool_;
  std::uint32_t cursorMode_ = 0;
  int framesPerSecond_ = kFramesPerSecond;

  std::thread thread_;
  mutable std::mutex mutex_;  // guards what follows, the statistics and the stop flag
  std::condition_variable wake_;
  bool configured_ = false;  // the crop and the cursor's space are known
  // The newest picture, whole, and cursor report that came before: taken once they are known.
  std::optional<SharedPicture> early_;
  struct EarlyCursor {
    int x = 0, y = 0;
    bool withPicture = false;
  };
  std::optional<EarlyCursor> earlyCursor_;
  Crop crop_;
  RectD cursorSpace_;  // the recorded display's or window's frame, onto which the stream maps
  int streamWidth_ = 0, streamHeight_ = 0;
  bool stopping_ = false;
  bool ended_ = false;
  std::optional<SharedPicture> latest_;
  bool latestIsNew_ = false;
  bool received_ = false;                              // the stream sent a picture
  bool noPicture_ = false;                             // stopped without any picture: no movie
  std::string output_;                                 // the output recorded, where known: its kept picture
  std::optional<SharedPicture> kept_;                  // the last recording's picture of it, cut to the crop
  std::optional<std::pair<double, double>> cursorAt_;  // global points; set when it moved
  // A position that came with a picture not yet received: it becomes cursorAt_ together with
  // that picture, so that a tick never pairs a picture with another picture's position.
  std::optional<std::pair<double, double>> cursorWithPicture_;
  std::vector<std::pair<CursorInfo, std::vector<std::uint8_t>>> cursorPictures_;  // to save
  std::set<std::uint32_t> seenCursorIds_;
  std::set<std::string> savedCursorIds_;
  std::vector<MouseMoveEvent> moves_;
  std::atomic<bool> paused_{false};
  Statistics statistics_;
};

}  // namespace korvane
