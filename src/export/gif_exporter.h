#pragma once

// GifExporter: one animated GIF of a RenderState snapshot.
//
// The export reads the screen recording from start to end and follows the
// output timeline the MP4 export uses (render/output_timeline.h): trimmed
// spans are cut and speed regions play faster or slower, so a GIF lasts as
// long as the movie of the same project. Each source frame it keeps is drawn
// with the GIF frame compositor at the output size and written once. Sound,
// the cursor, clicks, keystrokes, annotations, captions, code typing,
// rounded corners and the shadow do not reach a GIF.
//
// Frame timing: output frame n is due at n / rate and shows the kept source
// frame whose output time is nearest to it (the first one after (n − ½) /
// rate, so one exactly at the frame's time wins over one half a frame before). A picture shows for every
// output frame it stands for, its delay in hundredths of a second rounded so that the delays add up
// (gifFrameDelay()): a source faster than the rate is thinned, a slower one
// (or a slowed-down span) gives longer delays, and a trimmed span leaves no
// gap. The expected frame count T is rate × the output timeline's length,
// truncated; the GIF covers exactly T frames, the last picture lasting to
// the end.
//
// Colours: one palette for the whole file, made from about a hundred of the
// pictures the GIF shows, spread over it, before the frames are written, with
// error-diffusion dithering redone only in the rectangle that changed from
// the frame before (gif_writer.h).
//
// Memory: what the decoders free is handed back to the system every few
// pictures, rather than left in their threads' malloc arenas.
//
// The file is written to a temporary file beside the destination and
// renamed over it only when complete: a failed or cancelled export leaves
// an earlier file as it was and no partial file.
//
// Run state: see export_run.h. The texts: "Preparing GIF...",
// "Rendering GIF frames...", "GIF frame i / T" as every tenth output frame
// is passed, "Finalizing GIF...", then "GIF export complete" or "Cancelled"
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
  bool includeWebcam = true;    // the webcam square, where the project shows it
};

// Empty when the settings can be exported; else why not.
std::optional<std::string> gifSettingsProblem(const GifSettings& settings);

// Reads the recording with pictures of `size` (the whole pictures, scaled
// bicubic: sharper than by area, which the palette and the dithering would
// soften further).
using GifFrameSourceFactory = std::function<media::Result<std::unique_ptr<ExportFrameSource>>(
    const std::filesystem::path& video, int width, int height)>;
GifFrameSourceFactory scaledVideoReaderSource();

class GifExporter : public std::enable_shared_from_this<GifExporter> {
 public:
  struct Parts {
    GifFrameSourceFactory frameSource;  // empty: scaledVideoReaderSource()
    GifDither dither = GifDither::diffusion;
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
