#pragma once

// GifFrameCompositor: draws one frame of the animated GIF from a decoded
// screen picture: the project's background (colour, the two-colour gradient
// from the top-left to the bottom-right corner, or the wallpaper preset; a
// dark fallback colour for anything else), the screen fitted into the padded
// area and zoomed about the screen transform's point (that point of the
// screen keeps its place while the screen grows around it, cut to the padded
// area), and the webcam in a square. Nothing else of the project reaches a
// GIF: no rounded corners, shadow, cursor, clicks, annotations, captions or
// code typing; the webcam has no shape, border, mirror, zoom or filter, and a
// custom background picture shows the wallpaper preset instead.
//
// The webcam square's side is min(W, H) × the camera size × the webcam size;
// the camera position places it between the frame's edges (x 0 left, 1
// right; y 0 bottom, 1 top); the webcam picture is fitted into it and rests
// on its bottom-left corner, faded by the camera opacity. The webcam picture
// is the one within half a second of the frame's time (at most 0.01 s
// before the project's end), read from the webcam movie, upright.
//
// One compositor serves one export, on one thread.

#include <memory>

#include <QImage>

#include "platform/media/video_frame.h"
#include "render/render_state.h"

namespace korvane::exporting {

class GifFrameCompositor {
 public:
  explicit GifFrameCompositor(std::shared_ptr<const render::RenderState> state);
  ~GifFrameCompositor();
  GifFrameCompositor(const GifFrameCompositor&) = delete;
  GifFrameCompositor& operator=(const GifFrameCompositor&) = delete;

  // Draws the frame for `screen` (opaque BGRA) shown at `time` over the whole
  // of `target` (Format_ARGB32_Premultiplied or Format_RGB32). False, with
  // the target untouched, when the screen picture is empty.
  bool compose(const media::ImageView& screen, double time, QImage& target);

 private:
  struct Webcam;
  std::shared_ptr<const render::RenderState> state_;
  std::unique_ptr<Webcam> webcam_;
};

// The colour behind a GIF frame whose background cannot be drawn.
inline constexpr double kGifFallbackBackground[3] = {0.12, 0.12, 0.15};

}  // namespace korvane::exporting
