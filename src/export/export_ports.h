#pragma once

// What the export engine works with, each behind a small interface so that
// a test can put a failing part in its place: the decoded recording, the
// frame renderer, the audio of the export and the movie writer. The real
// parts are made by the factories at the end of this file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "export/export_settings.h"
#include "model/geometry.h"
#include "model/keyframes.h"
#include "platform/media/movie_writer.h"
#include "platform/media/result.h"
#include "platform/media/video_frame.h"
#include "render/output_timeline.h"
#include "render/render_state.h"

namespace korvane::exporting {

// The screen recording, decoded from start to end in presentation order.
class ExportFrameSource {
 public:
  virtual ~ExportFrameSource() = default;
  // Decodes the next picture into `frame` (reusing its buffer); false at the end.
  virtual media::Result<bool> read(media::VideoFrame& frame) = 0;
  // As read(), but the picture is converted into `frame` only when `wanted`
  // says yes to its time; else only `frame.time` is set. `wanted` is asked
  // once per frame.
  virtual media::Result<bool> readIf(media::VideoFrame& frame,
                                     const std::function<bool(media::MediaTime)>& wanted) {
    media::Result<bool> more = read(frame);
    if (more && *more) wanted(frame.time);
    return more;
  }
};

// What one output frame is made from. Frames are independent of each other:
// the transform of the previous output frame (for the motion blur) is part
// of the request.
struct FrameRequest {
  const media::VideoFrame& source;  // the decoded screen picture shown at sourceTime
  double sourceTime = 0.0;          // seconds of the recording
  AnimatableTransform previousTransform;
  std::int64_t index = 0;  // output frame number
};

// Draws output frames. The engine makes one renderer per worker thread, so a
// renderer is used by one thread at a time.
class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  // Draws the frame into `target`, a BGRA buffer of the output size. A frame
  // that cannot be made is an error, which fails the export.
  virtual media::Status render(const FrameRequest& request, media::VideoFrame& target) = 0;
};

// A block of the export's sound: interleaved float stereo at 44.1 kHz,
// starting at output sample `startFrame`. Valid until the next call.
struct ExportAudioBlock {
  std::span<const float> samples;
  std::int64_t startFrame = 0;
  bool atEnd() const { return samples.empty(); }
};

// The mixed sound of the export, on the output timeline, until the output's
// end.
class ExportAudio {
 public:
  virtual ~ExportAudio() = default;
  // The next block; an empty block once the sound has ended.
  virtual media::Result<ExportAudioBlock> next() = 0;
};

// The output movie.
class ExportWriter {
 public:
  virtual ~ExportWriter() = default;
  virtual media::Status appendVideo(const media::ImageView& image, media::MediaTime time) = 0;
  virtual media::Status appendAudio(std::span<const float> interleaved, media::MediaTime at) = 0;
  // Completes the file.
  virtual media::Status finish() = 0;
  // Stops and removes the file.
  virtual void cancel() = 0;
};

// What the per-export parts are made from.
struct RenderSetup {
  std::shared_ptr<const render::RenderState> state;
  ExportSettings settings;
  double videoDuration = 0.0;  // seconds of the screen recording
  // Where each moment of the recording lands in the export (trims cut,
  // speeds applied) over the measured recording: the one mapping that the
  // frames and the sound both follow.
  std::shared_ptr<const render::OutputTimeline> timeline;
  SizeD naturalSize;  // the recording's picture size (the output size when unknown)
};

using FrameSourceFactory =
    std::function<media::Result<std::unique_ptr<ExportFrameSource>>(const std::filesystem::path& video)>;
using FrameRendererFactory =
    std::function<media::Result<std::unique_ptr<FrameRenderer>>(const RenderSetup& setup)>;
// Gives no audio (a null pointer, not an error) when the export has no sound.
using ExportAudioFactory =
    std::function<media::Result<std::unique_ptr<ExportAudio>>(const RenderSetup& setup)>;
using ExportWriterFactory = std::function<media::Result<std::unique_ptr<ExportWriter>>(
    const std::filesystem::path& file, const media::WriterSettings& settings)>;

// The real parts: our media layer's reader and writer. The recording is
// decoded on two threads: decoding is a small part of an export's work, and
// every decoding thread holds pictures of its own and takes processor time
// from the encoder.
FrameSourceFactory videoReaderSource();
// The recording read by our media layer, its pictures scaled to
// `width` × `height` (0: the coded size), decoded and converted on `threads`
// threads (0: as many as the machine has), resized bicubic when `sharpScaling`, else by area.
media::Result<std::unique_ptr<ExportFrameSource>> openVideoReaderSource(const std::filesystem::path& video,
                                                                        int width = 0, int height = 0,
                                                                        int threads = 2,
                                                                        bool sharpScaling = false);
ExportWriterFactory movieWriterFactory();

// Stands in for the screen movie of a recording whose screen sent no picture: pictures of no
// size, as many a second as a screen recording has, over `seconds`. Every output frame is
// drawn at its own time (captions, cursor, annotations), with the background where the
// screen would be.
std::unique_ptr<ExportFrameSource> picturelessSource(double seconds);
// The length of such a recording: that of its longest sound file, the time base the editor
// plays it on; nothing when no sound file's length can be read.
std::optional<double> soundLength(const render::MediaFiles& media);

}  // namespace korvane::exporting
