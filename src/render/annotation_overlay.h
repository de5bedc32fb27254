#pragma once

// What is drawn over a composed frame: the annotation effects that change
// the picture itself (highlight, spotlight, blur), then the drawn annotations
// (text, arrows, rectangles, circles, key combinations, pictures and the
// border of a blur), the keystroke badge and the caption.
//
// Everything works in output pixels with the origin at the top-left corner
// and y downwards, on a 32-bit premultiplied frame (QImage ARGB32
// premultiplied, whose bytes are BGRA). The functions keep no state of their
// own apart from the shared picture store, so several threads may draw
// different frames at once.

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/annotation.h"
#include "model/editor_settings.h"
#include "model/geometry.h"

namespace korvane::render {

// Where the screen recording lies in a frame, y downwards: the whole zoomed
// recording (video-parented items are laid out in it) and its visible part
// (they are cut at it).
struct OverlayGeometry {
  RectD videoFrame;
  RectD screenRect;
};

// The rectangle an annotation's fractions refer to: the whole output for the
// canvas, the zoomed recording for the video while both rectangles of the
// geometry have an area (the whole output otherwise).
RectD annotationContainer(LayerParent parent, SizeD output, const OverlayGeometry& geometry);
// The annotation's rectangle in output pixels.
RectD annotationRect(const AnnotationModel& annotation, SizeD output, const OverlayGeometry& geometry);
// The rectangle an annotation is cut at: the visible screen for a
// video-parented one while both rectangles have an area; none otherwise.
std::optional<RectD> annotationClip(const AnnotationModel& annotation, const OverlayGeometry& geometry);

// --- Effects ---------------------------------------------------------------

// Applies the effects of the highlight, spotlight and blur annotations among
// `annotations` that are visible at `time`, in list order, each on the
// result of the one before, at full strength whatever their fades. A
// highlight screens its fill colour over its rectangle; a spotlight dims its
// dim area (the visible screen for a video-parented one, else the whole
// output) outside its rounded hole and may tint the hole; a blur blurs only
// the pixels of its rectangle (radius in output pixels, read from around it).
// A video-parented rectangle is cut at the visible screen; an annotation
// whose rectangle has no area is skipped.
void applyAnnotationEffects(QImage& frame, const std::vector<AnnotationModel>& annotations, double time,
                            const OverlayGeometry& geometry);

// --- Drawn overlay -----------------------------------------------------------

// Draws the annotations in the order given (later ones over earlier ones),
// each at its opacity at `time` and a video-parented one cut at the visible
// screen; then the keystroke badge and the caption when their texts are
// present and not empty. Spotlight and highlight draw nothing here; a blur
// only its border. With nothing to draw the frame is left as it is, byte for
// byte.
void renderAnnotations(const std::vector<AnnotationModel>& annotations, double time,
                       const std::optional<std::string>& keystrokeText,
                       const std::optional<std::string>& captionText, const CaptionStyle& captionStyle,
                       QImage& frame, const OverlayGeometry& geometry);

// Draws one annotation (as renderAnnotations does) with the painter, whose
// coordinates are output pixels; `output` is the frame's size.
void drawAnnotation(QPainter& painter, const AnnotationModel& annotation, double time, SizeD output,
                    const OverlayGeometry& geometry);

// The keystroke badge: a capsule centred horizontally whose bottom edge lies
// 0.04 × the height above the frame's bottom, the text at 0.028 × the height
// in the monospaced font.
struct BadgeLayout {
  double fontPixels = 0.0;
  QRectF box;
  QRectF textRect;
};
BadgeLayout keystrokeBadgeLayout(const std::string& text, SizeD output, const QPaintDevice* device);
// The badge moved up to sit 0.008 × the height above a caption box it would meet (the captions'
// default place is over the badge's), as the editor's overlay places it; else unchanged.
BadgeLayout keystrokeBadgeClearOf(BadgeLayout badge, const QRectF& captionBox, SizeD output);

// The caption box: centred on the style's position, the text at the style's
// share of the height, wrapped at 0.8 × the width (a word wider than that is
// broken between grapheme clusters). Nothing when the font size
// is 0, negative or not finite.
struct CaptionLayout {
  double fontPixels = 0.0;
  QRectF box;
  QRectF textRect;
  double cornerRadius = 0.0;
};
std::optional<CaptionLayout> captionLayout(const std::string& text, const CaptionStyle& style, SizeD output,
                                           const QPaintDevice* device);

// The text annotation's font size in pixels: fontSize × height / 800.
double annotationFontPixels(const AnnotationModel& annotation, SizeD output);

// Where a picture of `imageSize` is drawn in the annotation rectangle `box`
// for a fit mode and a Ken Burns state (scale below 0.01 counts as 0.01).
QRectF imageDrawRect(ImageFitMode mode, QSizeF imageSize, const QRectF& box,
                     const KenBurnsTransform& kenBurns);

// --- Pictures ----------------------------------------------------------------

// The picture of an image annotation's file, by the one rule that the
// editor's preview and every export share: an absolute path naming a regular
// file (a symbolic link is followed to one, as opening any file does) of at
// most 64 MB, holding a picture of at most 40 million pixels, decoded with
// its orientation applied. Anything else (a relative path, a folder, a FIFO
// or a device, which is never waited on, a file that is no picture) gives a
// null picture, with the reason in `problem`.
QImage readAnnotationPicture(const std::string& path, std::string* problem = nullptr);

// The pictures of image annotations, read by readAnnotationPicture(), decoded
// once per file and shared by every frame and thread; a file that cannot be
// used gives nothing and is reported once on standard output. A file changed
// on disk (size or time) is decoded again.
class AnnotationImageStore {
 public:
  static AnnotationImageStore& shared();

  AnnotationImageStore() = default;
  AnnotationImageStore(const AnnotationImageStore&) = delete;
  AnnotationImageStore& operator=(const AnnotationImageStore&) = delete;

  // The picture of a file, premultiplied ARGB32; null when it cannot be had.
  std::shared_ptr<const QImage> image(const std::string& path);

  // How many times a file was read and decoded.
  std::size_t decodeCount() const;

  static constexpr std::size_t kMaxFileBytes = 64u << 20;
  static constexpr long long kMaxPixels = 40'000'000;

 private:
  struct Entry {
    long long size = -1;
    long long modified = 0;
    std::shared_ptr<const QImage> image;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_set<std::string> reported_;
  std::size_t decodeCount_ = 0;
};

}  // namespace korvane::render
