#pragma once

// GifExporter: one animated GIF of a RenderState snapshot.
//
// The export reads the screen recording from start to end, leaves out the
// frames inside trim regions and those the GIF's frame rate does not need,
// draws each remaining frame with the GIF frame compositor at the output
// size and writes it with a delay of one frame (in hundredths of a second,
// rounded so that the delays add up). Speed regions, sound, the cursor,
// clicks, annotations, captions and code typing do not reach a GIF.
//
// Frame selection counts output time, the recording's time minus the
// trimmed time before it: GIF frame i is the first kept source frame whose
// output time is at least (i − ½) / rate, so a trimmed span is skipped
// without slowing what follows, and a source slower than the rate gives
// every frame once. The expected frame count T is rate × the recording's
// length without its trims, truncated; the GIF holds at most T frames, so
// that it lasts no longer than the kept recording.
//
// Colours: one palette for the whole file, made from about a hundred frames
// spread over the export before the frames are written, with ordered
// dithering (gif_writer.h).
//
// The file is written to a temporary file beside the destination and
// renamed over it only when complete: a failed or cancelled export leaves
// an earlier file as it was and no partial file.
//
// Run state: see export_run.h. The texts: "Preparing GIF...",
// "Rendering GIF frames...", "GIF frame i / T" every 10 frames,
// "Finalizing GIF...", then "GIF export complete" or "Cancelled"
// (progress 0).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <QObject>

#include "export/export_ports.h"
#include "export/export_run.h"
#include "export/gif_writer.h"
#include "jobs/job.h"
#include "model/geometry.h"
#include "render/render_state.h"

namespace korvane::exporting {

struct GifSettings {
  std::filesystem::path outputURL;
  std::int64_t width = 1280;
  std::int64_t height = 720;
  std::int64_t frameRate = 15;  // 1…50: decoders show shorter delays than 2/100 s as 1/10 s
  std::int64_t loopCount = 0;   // 0 loops without end
};

// Empty when the settings can be exported; else why not.
std::optional<std::string> gifSettingsProblem(const GifSettings& settings);

// Reads the recording with pictures of `size` (the whole pictures, scaled).
using GifFrameSourceFactory = std::function<media::Result<std::unique_ptr<ExportFrameSource>>(
    const std::filesystem::path& video, int width, int height)>;
GifFrameSourceFactory scaledVideoReaderSource();

class GifExporter : public std::enable_shared_from_this<GifExporter> {
 public:
  struct Parts {
    GifFrameSourceFactory frameSource;  // empty: scaledVideoReaderSource()
    GifDither dither = GifDither::bayer;
    // Called on the export's thread after every change of the run state.
    std::function<void(const ExportRunState&)> observer;
  };

  static std::shared_ptr<GifExporter> create(std::shared_ptr<const render::RenderState> state, Parts parts);
  static std::shared_ptr<GifExporter> create(std::shared_ptr<const render::RenderState> state);

  // Runs one export on the calling thread and returns how it ended. A stop
  // requested on `stop` cancels it as cancel() does.
  ExportOutcome exportGif(const GifSettings& settings, std::stop_token stop = {});
  // Runs exportGif() as a job owned by `context`; `onDone` gets the outcome
  // on the main thread. Cancelling the job cancels the export.
  JobHandle start(QObject* context, const GifSettings& settings, std::function<void(ExportOutcome)> onDone);

  ExportRunState runState() const { return control_.runState(); }
  // Asks the running export to stop before its next source frame.
  void cancel() { control_.cancel(); }

 private:
  GifExporter(std::shared_ptr<const render::RenderState> state, Parts parts);
  ExportOutcome run(const GifSettings& settings, const std::stop_token& stop);

  const std::shared_ptr<const render::RenderState> state_;
  Parts parts_;
  ExportRunControl control_;
};

}  // namespace korvane::exporting
