#pragma once

// Fake capture sources for the engine's tests and the recording child program. They obey
// the source contract of capture_platform.h: each logs its calls, can be told to fail its
// start, and hands what the test delivers to its sinks unless it is paused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_platform.h"
#include "capture/recording_clock.h"
#include "capture/session_writer.h"
#include "platform/media/video_frame.h"

namespace korvane::test {

// A clock the test moves by hand.
class ManualClock : public RecordingClock {
 public:
  double uptime = 5000.0;         // seconds since boot
  double unix = 1'772'874'341.0;  // 2026-03-07 09:05:41 UTC
  double uptimeSeconds() const override { return uptime; }
  double unixSeconds() const override { return unix; }
  void advance(double seconds) {
    uptime += seconds;
    unix += seconds;
  }
  std::int64_t uptimeNs() const { return static_cast<std::int64_t>(uptime * 1e9); }
};

// A BGRA picture of one colour.
inline std::vector<std::uint8_t> solidPicture(int width, int height, std::uint8_t blue, std::uint8_t green,
                                              std::uint8_t red) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = blue;
    pixels[i + 1] = green;
    pixels[i + 2] = red;
    pixels[i + 3] = 255;
  }
  return pixels;
}

class FakeCapturePlatform;

// What every fake shares: the platform's call log and failure switch.
class FakeSource {
 public:
  FakeSource(FakeCapturePlatform& platform, CaptureSinks sinks, std::string name)
      : platform_(platform), sinks_(std::move(sinks)), name_(std::move(name)) {}

  bool paused() const { return paused_; }

 protected:
  void log(const std::string& what);
  void maybeFail(const std::string& step);
  // In tests samples come faster than real time: when the sinks are a session writer's, wait
  // for its encoders so that none is dropped for a full queue.
  void settle();
  void setPausedFlag(bool paused) {
    log(paused ? "pause" : "resume");
    paused_ = paused;
  }

  FakeCapturePlatform& platform_;
  CaptureSinks sinks_;
  std::string name_;
  std::atomic<bool> paused_{false};
};

class FakeScreenCapture : public ScreenCaptureManager, public FakeSource {
 public:
  using FakeSource::FakeSource;
  void startCapture(const ContentFilter& filter, const ShareableDisplay& display, bool captureAudio,
                    CaptureMode mode, const std::optional<RectD>& sourceRect) override;
  void stopCapture() override { log("stop"); }
  void setPaused(bool paused) override { setPausedFlag(paused); }

  // Hands the picture over in a buffer of its own, as a real stream does.
  void deliverFrame(const std::vector<std::uint8_t>& bgra, int width, int height, std::int64_t uptimeNs) {
    auto buffer = std::make_shared<const std::vector<std::uint8_t>>(bgra);
    const media::ImageView image = media::ImageView::bgra(buffer->data(), width, height, width * 4);
    deliverFrame(SharedPicture{image, std::move(buffer)}, uptimeNs);
  }
  void deliverFrame(SharedPicture picture, std::int64_t uptimeNs) {
    if (paused_) return;
    sinks_.display->writeVideoSample(std::move(picture), uptimeNs);
    settle();
  }
  // Pictures the stream let pass (ticks it missed).
  void missPictures(std::int64_t count) { sinks_.display->notePicturesMissed(count); }
  // The stream ends by itself: reported from a thread of the stream's own.
  void endByItself(const std::string& error) {
    std::thread([&] { reportStreamStopped(error); }).join();
  }
  void deliverAudio(const std::vector<float>& stereo48k, std::int64_t uptimeNs) {
    if (paused_ || !captureAudio_) return;
    sinks_.systemAudio->writeAudioSample(CapturedAudio{stereo48k, 48000, 2, uptimeNs});
    settle();
  }

  ContentFilter filter;
  ShareableDisplay display;
  CaptureMode mode = CaptureMode::display;
  std::optional<RectD> sourceRect;
  bool captureAudio_ = false;
};

class FakeAudioCapture : public AudioCaptureManager, public FakeSource {
 public:
  using FakeSource::FakeSource;
  void startCapture(const std::optional<std::string>& id) override {
    log("start");
    deviceID = id;
    maybeFail("start");
  }
  void stopCapture() override { log("stop"); }
  void setPaused(bool paused) override { setPausedFlag(paused); }
  void deliver(const std::vector<float>& mono, int rate, std::int64_t uptimeNs) {
    if (paused_) return;
    sinks_.microphone->writeAudioSample(CapturedAudio{mono, rate, 1, uptimeNs});
    settle();
  }
  // The input goes away (unplugged): reported from a thread of the source's own.
  void loseInput(const std::string& name) {
    std::thread([&] { reportInputLost(name); }).join();
  }
  std::optional<std::string> deviceID;
};

class FakeWebcamCapture : public WebcamCaptureManager, public FakeSource {
 public:
  using FakeSource::FakeSource;
  void startCapture(const std::string& id) override {
    log("start");
    deviceID = id;
    maybeFail("start");
  }
  void stopCapture() override { log("stop"); }
  // A camera picture, for the camera check's sink.
  void deliverFrame(const std::vector<std::uint8_t>& bgra, int width, int height, std::int64_t uptimeNs) {
    sinks_.camera->writeVideoSample(media::ImageView::bgra(bgra.data(), width, height, width * 4), uptimeNs);
  }
  std::string deviceID;
};

class FakeIOSCapture : public IOSCaptureManager, public FakeSource {
 public:
  using FakeSource::FakeSource;
  void startCapture(const std::string& id) override {
    log("start");
    deviceID = id;
    maybeFail("start");
  }
  void stopCapture() override { log("stop"); }
  void setPaused(bool paused) override { setPausedFlag(paused); }
  std::string deviceID;
};

// Buffers moves and hands them over in batches, as the real tracker does once a second.
class FakeCursorTracker : public CursorTracker, public FakeSource {
 public:
  using FakeSource::FakeSource;
  void startPositionTracking() override {
    log("startPositionTracking");
    maybeFail("startPositionTracking");
  }
  void captureCursorImages() override;
  void startBufferFlushTimer() override { log("startBufferFlushTimer"); }
  void stopTracking() override {
    log("stop");
    flush();
  }
  void setPaused(bool paused) override { setPausedFlag(paused); }

  void move(double x, double y, double uptimeSeconds, double unixSeconds) {
    if (paused_) return;
    std::lock_guard lock(mutex_);
    buffer_.push_back(MouseMoveEvent{uptimeSeconds * 1000.0, unixSeconds * 1000.0, x, y});
  }
  void flush() {
    std::vector<MouseMoveEvent> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(buffer_);
    }
    if (!batch.empty()) sinks_.telemetry->appendMouseMoves(batch);
  }

 private:
  std::mutex mutex_;
  std::vector<MouseMoveEvent> buffer_;
};

class FakeInputEventTracker : public InputEventTracker, public FakeSource {
 public:
  using FakeSource::FakeSource;
  void leaveOutClicksOn(std::vector<std::uint32_t> windowIDs) override { ownWindows = std::move(windowIDs); }
  std::vector<std::uint32_t> ownWindows;
  void startTracking() override {
    log("start");
    maybeFail("start");
  }
  void stopTracking() override { log("stop"); }
  void setPaused(bool paused) override { setPausedFlag(paused); }

  void click(double x, double y, bool down, double uptimeSeconds, double unixSeconds) {
    if (paused_) return;
    MouseClickEvent e;
    e.activeModifiers = {"command"};
    e.button = "left";
    e.cursorId = "arrow";
    e.processTimeMs = uptimeSeconds * 1000.0;
    e.type = down ? MouseClickEvent::ClickType::mouseDown : MouseClickEvent::ClickType::mouseUp;
    e.unixTimeMs = unixSeconds * 1000.0;
    e.x = x;
    e.y = y;
    sinks_.telemetry->appendMouseClick(e);
  }
  void key(const std::string& character, double uptimeSeconds, double unixSeconds) {
    if (paused_) return;
    KeystrokeEvent e;
    e.character = character;
    e.processTimeMs = uptimeSeconds * 1000.0;
    e.unixTimeMs = unixSeconds * 1000.0;
    sinks_.telemetry->appendKeystroke(e);
  }
};

class FakeCapturePlatform : public CapturePlatform {
 public:
  // Whether a delivered sample waits until it is encoded (see FakeSource::settle).
  bool synchronousDelivery = true;

  // Calls in order, as "<source>.<call>": "displays.refresh", "content.query", "screen.start", ...
  std::vector<std::string> calls;
  // "<source>.<step>" that throws std::runtime_error("<source> refused").
  std::string failing;

  // Run inside the screen stream's start and the cursor tracker's image saving, to play a
  // stream whose first picture comes at once or a slow set-up.
  std::function<void()> onScreenStart;
  std::function<void()> onCursorImages;

  ShareableContent content;
  std::optional<ShareableDisplay> selected;
  std::vector<std::uint32_t> ownWindowIDs;
  std::map<std::string, IOSDeviceInfo> devices;

  FakeScreenCapture* screen = nullptr;
  FakeAudioCapture* microphone = nullptr;
  FakeWebcamCapture* webcam = nullptr;
  FakeIOSCapture* ios = nullptr;
  FakeCursorTracker* cursor = nullptr;
  FakeInputEventTracker* input = nullptr;

  void record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls.push_back(call);
  }
  void failIf(const std::string& step) {
    if (step == failing) throw std::runtime_error(step.substr(0, step.find('.')) + " refused");
  }

  void refreshDisplays() override { record("displays.refresh"); }
  std::optional<ShareableDisplay> selectedDisplay() override { return selected; }
  ShareableContent shareableContent() override {
    record("content.query");
    failIf("content.query");
    return content;
  }
  std::vector<ShareableWindow> excludedWindows(const std::vector<ShareableWindow>& windows) override {
    std::vector<ShareableWindow> own;
    for (const auto& w : windows)
      for (auto id : ownWindowIDs)
        if (w.windowID == id) own.push_back(w);
    return own;
  }
  std::optional<IOSDeviceInfo> iosDevice(const std::string& id) override {
    const auto it = devices.find(id);
    return it == devices.end() ? std::nullopt : std::optional<IOSDeviceInfo>(it->second);
  }

  std::unique_ptr<ScreenCaptureManager> makeScreenCapture(const CaptureSinks& sinks) override {
    return make(screen, sinks, "screen");
  }
  std::unique_ptr<AudioCaptureManager> makeAudioCapture(const CaptureSinks& sinks) override {
    return make(microphone, sinks, "microphone");
  }
  std::unique_ptr<WebcamCaptureManager> makeWebcamCapture(const CaptureSinks& sinks) override {
    return make(webcam, sinks, "camera");
  }
  std::unique_ptr<IOSCaptureManager> makeIOSCapture(const CaptureSinks& sinks) override {
    return make(ios, sinks, "ios");
  }
  std::unique_ptr<CursorTracker> makeCursorTracker(const CaptureSinks& sinks) override {
    return make(cursor, sinks, "cursor");
  }
  std::unique_ptr<InputEventTracker> makeInputEventTracker(const CaptureSinks& sinks) override {
    return make(input, sinks, "input");
  }

  // A platform with one 1512×982 display at (0, 0) and a second 1920×1080 display to its
  // right, two windows, the first display selected.
  static void fillStandardContent(FakeCapturePlatform& p) {
    p.content.displays = {ShareableDisplay{1, 1512, 982, RectD{0, 0, 1512, 982}},
                          ShareableDisplay{2, 1920, 1080, RectD{1512, 0, 1920, 1080}}};
    p.content.windows = {ShareableWindow{10, RectD{100, 50, 800, 600}, 1234, "Browser"},
                         ShareableWindow{11, RectD{20, 30, 300, 200}, std::nullopt, "Recording panel"}};
    p.ownWindowIDs = {11};
    p.selected = p.content.displays.front();
  }

 private:
  template <class Fake>
  std::unique_ptr<Fake> make(Fake*& slot, const CaptureSinks& sinks, const char* name) {
    auto fake = std::make_unique<Fake>(*this, sinks, name);
    slot = fake.get();
    return fake;
  }
  std::mutex mutex_;
};

inline void FakeSource::settle() {
  if (!platform_.synchronousDelivery) return;
  if (const auto writer = std::dynamic_pointer_cast<SessionWriter>(sinks_.telemetry))
    writer->waitUntilWritten();
}
inline void FakeSource::log(const std::string& what) {
  platform_.record(name_ + "." + what);
}
inline void FakeSource::maybeFail(const std::string& step) {
  platform_.failIf(name_ + "." + step);
}

inline void FakeScreenCapture::startCapture(const ContentFilter& f, const ShareableDisplay& d,
                                            bool captureAudio, CaptureMode m,
                                            const std::optional<RectD>& rect) {
  log("start");
  filter = f;
  display = d;
  mode = m;
  sourceRect = rect;
  captureAudio_ = captureAudio;
  maybeFail("start");
  if (platform_.onScreenStart) platform_.onScreenStart();
}

// Two cursor images, as stand-ins for the tracker's standard cursors.
inline void FakeCursorTracker::captureCursorImages() {
  log("captureCursorImages");
  static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  sinks_.telemetry->writeCursorImage("arrow", png, CursorInfo{"arrow", {4, 2}, {24, 24}, true});
  sinks_.telemetry->writeCursorImage("iBeam", png, CursorInfo{"iBeam", {12, 12}, {24, 24}, true});
  if (platform_.onCursorImages) platform_.onCursorImages();
}

}  // namespace korvane::test
