#pragma once

#include <opencv2/core/mat.hpp>

#include "filters/segmenter.h"
#include "model/regions.h"
#include "platform/media/yuv_picture.h"

namespace korvane::filters {

// The blur of the background filter: a Gaussian of this sigma at the frame's
// full size.
inline constexpr double kBackgroundBlurSigma = 18.0;

// Whether a filter shows the person over a new background (and so needs the
// person's mask).
bool needsPerson(CameraFilter filter);

// Finds the person in the frames of one webcam movie, one at a time.
class PersonMasker {
 public:
  // `segmenter` must outlive the masker. `rotation` is the clockwise turn
  // (0, 90, 180, 270) that shows the frames upright: the segmenter is given
  // upright pictures.
  PersonMasker(Segmenter& segmenter, int rotation);

  // The person mask of a BGRA frame into `mask`: 8-bit (255 the person, 0
  // the background), the frame's size. Throws what the segmenter throws.
  // The same as find() followed by spread().
  void mask(const cv::Mat& frame, cv::Mat& mask);

  // The costly part: the person mask of a BGRA frame at the segmenter's own
  // size into `small` (8-bit, turned as the frame is).
  void find(const cv::Mat& frame, cv::Mat& small);
  // A small mask scaled over a frame of `size` into `mask`.
  static void spread(const cv::Mat& small, cv::Size size, cv::Mat& mask);

 private:
  Segmenter& segmenter_;
  int rotation_;
  cv::Mat upright_, small_, maskSmall_;  // kept from frame to frame
};

// Filters the frames of one webcam movie, one at a time, with one filter.
// Frames are 8-bit BGRA; the output is opaque, except for background removal,
// whose alpha is the person mask (colours not premultiplied).
class FrameFilter {
 public:
  // `background` is the picture of the image background (BGRA, opaque).
  FrameFilter(CameraFilter filter, cv::Mat background);

  // Filters `frame` into `out` (made the frame's size); `mask` is the
  // frame's person mask for the filters that need one (PersonMasker).
  void apply(const cv::Mat& frame, const cv::Mat& mask, cv::Mat& out);

  // As apply() followed by media::convertBgraToYuv420 (for an even-sized
  // frame), for the filters whose output is opaque. The background filters
  // work on the planes themselves: the frame is converted once, the blur
  // and the mixing run on one byte per pixel for luma and a quarter of that
  // for each chroma plane instead of four, and the chroma planes are mixed
  // through the mask averaged over each 2×2 block. The result is the same
  // within a few levels, and at the mask's edges within what 4:2:0 chroma
  // can show anyway.
  void applyToYuv(const cv::Mat& frame, const cv::Mat& mask, media::YuvPicture& out);

 private:
  CameraFilter filter_;
  cv::Mat background_;  // as given
  // Kept from frame to frame.
  cv::Mat filled_;  // the background picture filled into the frame's size
  cv::Mat backdrop_;
  cv::Mat out_;
  media::YuvPicture filledYuv_;  // filled_ in YUV
  media::YuvPicture blurredYuv_;
  cv::Mat small_, chromaMask_;
};

// A plane blurred as by a Gaussian of `sigma`, as blurBackground() does.
void blurPlane(const cv::Mat& plane, double sigma, cv::Mat& small, cv::Mat& out);

// The planes of `person` where the 8-bit mask is 255 and of `background`
// where it is 0, mixed in between, into `person`; chroma through the mask's
// mean over each 2×2 block (`chromaMask`, kept by the caller).
void blendPlanesThroughMask(media::YuvPicture& person, const media::YuvPicture& background,
                            const cv::Mat& mask, cv::Mat& chromaMask);

// Rec. 709 luma in the three colour channels; alpha kept.
void monochrome(const cv::Mat& bgra, cv::Mat& out);

// The picture blurred as by a Gaussian of `sigma`: blurred at a quarter of
// its size and scaled back up (which looks the same for a blur this wide and
// costs a fifteenth). Edges are mirrored, so the border does not darken.
void blurBackground(const cv::Mat& bgra, double sigma, cv::Mat& out);

// `person` where the 8-bit mask is 255, `background` where it is 0, mixed
// in between (all three of one size; the pictures BGRA).
void blendThroughMask(const cv::Mat& person, const cv::Mat& background, const cv::Mat& mask, cv::Mat& out);

// `image` scaled by the same factor both ways until it covers `size`,
// centred and cropped to it. An empty image comes back unchanged.
cv::Mat aspectFill(const cv::Mat& image, cv::Size size);

}  // namespace korvane::filters
