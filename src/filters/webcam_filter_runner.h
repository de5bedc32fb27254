#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "editor/webcam_filter_processor.h"
#include "filters/segmenter.h"

namespace korvane::filters {

// The descriptions of the run's own failures, as the editor shows them.
std::string writerFailedText(const std::string& detail);  // "Writer failed: " + detail
inline constexpr const char* kNoVideoTrackText = "Webcam recording has no video track.";
inline constexpr const char* kBufferCreationFailedText = "Couldn't allocate output frame buffer.";
// What a cancelled run hands back (the editor ignores it).
inline constexpr const char* kCancelledText = "The operation was cancelled.";

// Writes the filtered copy of a webcam movie: reads its first video track,
// filters every frame (FrameFilter) and writes them at their own times with
// the track's rotation: background removal as ProRes 4444 with alpha in a
// QuickTime movie, every other filter as H.264 in an MPEG-4 file. The sound
// is not copied.
//
// The copy is written under a temporary name beside `output` and renamed to
// it once complete, so a run that fails, is cancelled or is killed never
// leaves a file that looks finished, and an earlier file at `output` stays
// until a new one replaces it. A background image that cannot be loaded
// fails before anything else is touched.
//
// Frames are decoded on a thread of their own and the person found in them
// on two more (each with a segmenter from the factory), a few frames ahead
// of the compositing and encoding. The person is looked for in every frame.
//
// Progress: every fifth frame, frames written ÷ (nominal frame rate × length),
// at most 1, and 1 at the end. Cancellation is looked at before every frame.
class WebcamFilterRunner final : public WebcamFilterProcessor {
 public:
  // Makes a segmenter of a run with a background filter (one for each
  // thread that segments); throws with the reason when it cannot.
  using SegmenterFactory = std::function<std::unique_ptr<Segmenter>()>;

  // Without a factory, runs use the installed selfie segmentation model.
  explicit WebcamFilterRunner(SegmenterFactory makeSegmenter = {});

  std::optional<std::string> process(const std::filesystem::path& source, const std::filesystem::path& output,
                                     CameraFilter filter,
                                     const std::optional<std::string>& backgroundImagePath,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override;

 private:
  SegmenterFactory makeSegmenter_;
};

}  // namespace korvane::filters
