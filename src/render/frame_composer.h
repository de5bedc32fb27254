#pragma once

// The frame composer: draws one frame of an edited recording from a render
// snapshot and the decoded pictures: background (colour, gradient, picture
// or wallpaper), the screen's shadow, the screen (fitted into the padded
// area, zoomed, panned, motion-blurred, with rounded corners), the
// code-typing windows, the webcam, the cursor and the click effects.
// Annotations, the keystroke badge and captions are drawn on top of its
// result by the overlays.
//
// The export draws with it at the export size and the live preview at the
// size of its view, so the two never differ. It runs on any thread and
// several threads may compose at once, each into its own buffer.
//
// Coordinates: every rectangle here is in pixels of the target buffer,
// origin at its top-left corner, y downwards. Positions stored in the
// project (zoom focus, clicks, webcam focus) are fractions with y from the
// top.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>

#include "model/geometry.h"
#include "model/keyframes.h"
#include "platform/media/video_frame.h"
#include "render/render_state.h"

namespace korvane::render {

// --- Layout -------------------------------------------------------------------

// The largest rectangle of the aspect ratio (width over height) centred in
// `area`; an area less than one pixel high counts as one pixel high.
RectD fitRect(double aspectRatio, const RectD& area);

struct LayoutOptions {
  // Width in points of the screen in the editor's preview, the unit of the
  // lengths the user sets there (corner radius, shadow blur, cursor and
  // click size). 0 or less: no preview has laid out yet, and those lengths
  // count as target pixels.
  double previewScreenWidth = 0.0;
  // Fit the project's aspect ratio into the target and leave black bars
  // around it (the preview); otherwise the frame fills the whole target.
  bool letterbox = false;
};

// Where everything of one frame lies in the target.
struct FrameLayout {
  SizeD targetSize;
  // The project's frame: the whole target, or the letterboxed part of it.
  RectD outputFrame;
  double padding = 0.0;  // the padding in use: the setting kept within 0…0.49
  // The area the screen may show in: the padded area moved with the screen
  // by the recording position.
  RectD screenClipRect;
  // The fitted screen before zoom; the shadow, the rounded corners and
  // `previewScreenWidth` refer to it.
  RectD screenRect;
  // The zoomed and panned screen picture; it may reach beyond the clip.
  // Video-parented overlays are laid out in it.
  RectD videoFrame;
  // Pixels per preview point, and the screen's corner radius in pixels
  // (kept within half the fitted screen's shorter side).
  double previewScale = 1.0;
  double screenCornerRadius = 0.0;
  // The webcam box at the time (present whenever the webcam setting is on;
  // the composer decides separately whether it is drawn).
  std::optional<RectD> webcamFrame;

  // Where a point of the recording (fractions of its width from the left
  // and of its height from the top) lands in the target.
  PointD pointInVideo(double u, double v) const {
    return {videoFrame.x + u * videoFrame.width, videoFrame.y + v * videoFrame.height};
  }

  friend bool operator==(const FrameLayout&, const FrameLayout&) = default;
};

// The layout of a frame for a screen picture of `sourceSize` pixels (the
// decoded frame's size; each side counts as at least 1) drawn into a
// target of `targetSize`, with the screen transform given.
FrameLayout computeFrameLayout(const RenderState& state, double time, const AnimatableTransform& transform,
                               SizeD targetSize, SizeD sourceSize, const LayoutOptions& options = {});
// The same with the screen transform of the snapshot at the time.
FrameLayout computeFrameLayout(const RenderState& state, double time, SizeD targetSize, SizeD sourceSize,
                               const LayoutOptions& options = {});

// --- Per-frame quantities ----------------------------------------------------------

// Where the cursor is drawn at `time` in a frame laid out as `layout`.
struct CursorPlacement {
  PointD tip;  // the recorded pointer's spot, through the screen's zoom and pan
  RectD box;   // the picture's square box; the tip lies size/12 inside its top-left corner
  double opacity = 0.0;
  // Drawn at all: not transparent, at least a pixel, and its probe point (halfway down the
  // box's left edge) within the screen's clip.
  bool shown = false;
  friend bool operator==(const CursorPlacement&, const CursorPlacement&) = default;
};
// Nothing while the cursor is off, the recording's size is unknown or no pointer sample
// exists.
std::optional<CursorPlacement> cursorPlacement(const RenderState& state, const FrameLayout& layout,
                                               double time);

// How strongly the screen is smeared sideways when the zoom moved from
// `previous` to `current` between two output frames; 1 or less: not at all.
double motionBlurAmount(const AnimatableTransform& current, const AnimatableTransform& previous);
// The blur radius in pixels for an amount: 0 up to 1, then the amount, at
// most 20.
double motionBlurRadius(double amount);

// The time in the webcam movie whose picture belongs to the frame at
// `time`, or nothing when the webcam is not shown then (switched off, fully
// transparent, before its start offset, or a movie of no length). Past its
// end the movie holds its frame 0.01 s before the end.
std::optional<double> webcamSourceTime(const RenderState& state, double time, double webcamDuration);

// --- The composer ------------------------------------------------------------------

// A BGRA buffer the composer draws into: premultiplied 8-bit B, G, R, A
// (QImage::Format_ARGB32_Premultiplied on little-endian machines), rows
// `stride` bytes apart. Every pixel is written; the result is opaque.
struct FrameTarget {
  std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;

  static FrameTarget of(media::VideoFrame& frame) {
    return {frame.pixels.data(), frame.width, frame.height, frame.stride};
  }
  static FrameTarget of(QImage& image) {
    return {image.bits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine())};
  }
};

// A picture laid over the screen (a code-typing window): drawn scaled into
// `rect` at `opacity`, neither clipped to the screen nor masked.
struct PlacedImage {
  QImage image;
  RectD rect;
  double opacity = 1.0;
};

// What one frame is made of besides the snapshot.
struct FrameInput {
  double time = 0.0;  // seconds of the recording
  // The decoded screen picture (opaque BGRA); its size is the screen's
  // size. An empty picture leaves the background alone.
  media::ImageView screen;
  // The webcam picture for this frame (see webcamSourceTime), if any.
  std::optional<media::ImageView> webcam;
  // The screen transform used for the previous output frame; nothing (the
  // snapshot) draws no motion blur.
  std::optional<AnimatableTransform> previousTransform;
  bool includeWebcam = true;
  bool includeCursor = true;
  LayoutOptions layout;
  // Drawn over the screen, under the webcam, in order.
  std::vector<PlacedImage> codeTypingImages;
};

struct ComposedFrame {
  AnimatableTransform transform;  // the screen transform at the time
  FrameLayout layout;
};

class FrameComposer {
 public:
  FrameComposer();
  ~FrameComposer();
  FrameComposer(const FrameComposer&) = delete;
  FrameComposer& operator=(const FrameComposer&) = delete;

  // Draws the frame into the target and says which transform and layout it
  // used. Safe to call from several threads at once with different targets.
  ComposedFrame compose(const RenderState& state, const FrameInput& input, FrameTarget target) const;

 private:
  struct Caches;
  std::unique_ptr<Caches> caches_;
};

}  // namespace korvane::render
