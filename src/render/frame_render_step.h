#pragma once

// The frame render step: one finished output frame of an edited recording.
//
// From a render snapshot, the decoded screen picture at a time of the
// recording and the screen transform of the previous output frame, it makes
// a new BGRA frame of the output size and draws into it, in this order: the
// composed picture (background, screen with zoom, motion blur, corners and
// shadow, the code-typing windows, webcam, cursor and clicks; see
// frame_composer.h), the effects of the highlight, spotlight and blur
// annotations in the order of the annotation list, and over them the drawn
// annotations (highest lane first, so lower lanes lie on top), the keystroke
// badge and the caption (annotation_overlay.h). The export runs it once per
// output frame; the frame snapshot runs it once for the playhead.
//
// Every per-time question (zoom, webcam, cursor, clicks, code typing,
// annotations, keystrokes, caption) is asked of the snapshot at the one time
// given. A thing is visible at a time t when its start <= t < its end.
//
// Threads: a FrameRenderStep may render several frames at once from
// different threads, each call with its own webcam grabber (a grabber serves
// one call at a time). It touches no widgets and no editor state.

#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "model/keyframes.h"
#include "platform/media/video_frame.h"
#include "render/frame_composer.h"
#include "render/render_state.h"

namespace korvane::media {
class FrameGrabber;
}

namespace korvane::render {

// What stays the same for every frame of one export (or one snapshot).
struct FrameRenderSettings {
  int width = 0;  // output size in pixels
  int height = 0;
  bool includeWebcam = true;  // the export's switches; both on for a snapshot
  bool includeCursor = true;
  // Width in points of the screen in the editor's preview when the export
  // began (0 when the preview had not laid out): the unit of the lengths set
  // against the preview.
  double previewScreenWidth = 0.0;
};

// The sources that the export (or the snapshot) opened for its frames.
struct FrameRenderSources {
  // The webcam movie (state.media.webcam), or null for none. Not owned; used
  // by one call at a time.
  media::FrameGrabber* webcam = nullptr;
  // Its length in seconds; 0 (also when it could not be read) leaves the
  // webcam out of every frame.
  double webcamDuration = 0.0;
  // The webcam picture for the frame, when the caller decoded it itself
  // (the live preview decodes ahead while playing): taken instead of asking
  // `webcam`, whenever the webcam shows at the frame's time.
  std::shared_ptr<const media::VideoFrame> webcamPicture;
};

// The outcome of one frame.
struct FrameRenderResult {
  // The finished frame: settings.width × settings.height pixels,
  // QImage::Format_ARGB32_Premultiplied (whose bytes are BGRA), opaque. Null
  // when no frame could be made (`error` then says why), and always null
  // from renderInto.
  QImage frame;
  // The screen transform this frame used (the zoom track's value at the
  // time, the rest transform without one). It is the next frame's
  // `previousTransform`, also when this frame failed.
  AnimatableTransform transform;
  std::string error;

  bool ok() const { return error.empty(); }
};

class FrameRenderStep {
 public:
  static constexpr int kMaxFrameSide = 16384;

  FrameRenderStep();
  ~FrameRenderStep();
  FrameRenderStep(const FrameRenderStep&) = delete;
  FrameRenderStep& operator=(const FrameRenderStep&) = delete;

  // Renders the output frame for `time` (seconds of the recording) from the
  // screen picture `screen` (BGRA, its own size; the decoded frame's size
  // lays the screen out). `previousTransform` is the transform of the
  // previous output frame, (0.5, 0.5, 1) before the first; the motion blur
  // follows the change from it, so a second frame rendered from the same
  // screen picture has none. Nothing (the snapshot) draws no motion blur.
  //
  // A frame whose buffer cannot be made (a side of 0 or less or above
  // kMaxFrameSide, or memory that cannot be had) is a failure: the result holds no frame and an error, never
  // a silently missing frame; the caller decides what the failure means
  // (the export ends with an error). Nothing else fails: a code-typing
  // window or picture that cannot be drawn is left out of that frame.
  FrameRenderResult render(const RenderState& state, const media::ImageView& screen, double time,
                           const std::optional<AnimatableTransform>& previousTransform,
                           const FrameRenderSettings& settings, const FrameRenderSources& sources = {}) const;

  // The same into a buffer the caller owns (for example one of a pool): a
  // premultiplied BGRA buffer of exactly settings.width × settings.height
  // pixels, every pixel of which is written. `frame` of the result stays
  // null; a target without memory or of another size is a failure with an
  // error, and the target is then left as it was.
  FrameRenderResult renderInto(const RenderState& state, const media::ImageView& screen, double time,
                               const std::optional<AnimatableTransform>& previousTransform,
                               const FrameRenderSettings& settings, const FrameRenderSources& sources,
                               FrameTarget target) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::render
