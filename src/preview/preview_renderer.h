#pragma once

// The preview's render thread: it takes the newest request (a render
// snapshot, the view's size and the playhead), decodes the screen and the
// webcam at that time, lays the layers out (preview_layers.h) and draws the
// frame with the export's render step at the size of the project's frame in
// the view. The widget shows the newest finished frame; a request that
// arrives while a frame is being drawn replaces any request still waiting,
// so the preview never falls behind the playhead.
//
// While playing, the frame after the one asked for is drawn as soon as that
// one is out, at the time the next request is expected (as far on as the
// last step), from pictures the decoders hold already; a request that comes
// within half a step of that time, for the same snapshot and view, is
// answered with it at once. Anything else is drawn when asked.
//
// Decoding follows the playhead (screen_decoder.h): while playing, the
// screen's and the webcam's pictures after the playhead are decoded ahead,
// each movie on its own thread, and a seek (a jump back, or far ahead)
// decodes from the nearest key frame before the time up to the exact frame,
// the screen and the webcam at once;
// meanwhile a frame drawn from the key frame's picture is shown
// (Frame::exact false): at once when the decoder keeps a small picture of
// that key frame, and with the webcam's kept key frame picture (or the one
// at hand) rather than its exact one. Both movies are decoded no larger
// than the view needs (halved while they are more than twice that).
//
// Threads: update(), latestFrame() and waitForFrame() may be called from
// any thread; frameReady() is emitted from the render thread (connect with a
// queued connection to use it on the main thread).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QImage>
#include <QObject>

#include "model/geometry.h"
#include "preview/preview_layers.h"
#include "render/render_state.h"

namespace korvane::preview {

class PreviewRenderer : public QObject {
  Q_OBJECT

 public:
  struct Frame {
    // The finished frame, premultiplied ARGB32 (opaque): framePixels' size
    // times the view's pixel ratio in pixels, with that device pixel ratio,
    // so that it covers framePixels when drawn; null while the view or the
    // project's frame has no area.
    QImage image;
    PreviewLayers layers;  // what the frame shows and where (layers.framePixels: its place in the view)
    double time = 0.0;     // the playhead drawn
    // The presentation time of the screen picture drawn; nothing without one.
    std::optional<double> screenFrameTime;
    std::uint64_t request = 0;  // the request it answers
    std::string error;          // why a frame could not be drawn; empty when it was
    // False for a frame shown after a seek while the exact picture is still
    // being decoded: drawn from the key frame's picture before the time. The
    // request is answered only by the exact frame that follows.
    bool exact = true;
  };

  struct Statistics {
    int screenSeeks = 0;  // times the screen decoder repositioned its file
    int webcamSeeks = 0;
    std::uint64_t framesDrawn = 0;
    // Frames drawn while playing before they were asked for, and those of
    // them that answered a request.
    std::uint64_t framesDrawnAhead = 0;
    std::uint64_t framesShownAhead = 0;
  };

  explicit PreviewRenderer(QObject* parent = nullptr);
  ~PreviewRenderer() override;
  PreviewRenderer(const PreviewRenderer&) = delete;
  PreviewRenderer& operator=(const PreviewRenderer&) = delete;

  // Asks for the frame at `time` (seconds of the recording) in a view of
  // `viewSize` points whose screen has `pixelRatio` device pixels to the
  // point (2 on a HiDPI screen); `playing` says that the playhead moves on by
  // itself. Returns the request's number (increasing from 1).
  std::uint64_t update(std::shared_ptr<const render::RenderState> state, SizeD viewSize, double time,
                       bool playing, double pixelRatio = 1.0);

  // The newest finished frame; null before the first.
  std::shared_ptr<const Frame> latestFrame() const;
  // The number of the newest request asked for (0 before the first).
  std::uint64_t lastRequest() const;
  // Waits until the exact frame of request `request`, or of a later one, is
  // finished and returns the newest exact frame.
  std::shared_ptr<const Frame> waitForFrame(std::uint64_t request) const;

  Statistics statistics() const;

 signals:
  void frameReady();

 private:
  struct Request {
    std::shared_ptr<const render::RenderState> state;
    SizeD viewSize;
    double time = 0.0;
    bool playing = false;
    double pixelRatio = 1.0;
    std::uint64_t serial = 0;
  };
  struct Worker;

  void run();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Request pending_;
  std::uint64_t done_ = 0;
  bool stopping_ = false;
  std::shared_ptr<const Frame> latest_;
  std::shared_ptr<const Frame> latestExact_;
  Statistics statistics_;
  std::unique_ptr<Worker> worker_;  // used by the render thread only
  std::thread thread_;
};

}  // namespace korvane::preview
