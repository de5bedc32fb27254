#pragma once

// ExportEngine: one MP4 export of a RenderState snapshot.
//
// The export works from the snapshot it is given, off the main thread (as a
// job, or called directly on any thread), so editing or closing the window
// while it runs changes nothing in the file. It decodes the recording, makes
// every output frame with a FrameRenderer on worker threads, and encodes and
// writes them in order together with the export's sound (FramePipeline).
//
// The file is written to a temporary file in the destination's folder and
// renamed over the destination only when it is complete: a failed or
// cancelled export leaves an earlier file as it was and no partial file.
//
// Run state: see export_run.h. The status texts in order: "Preparing...",
// "Rendering frames...", "Rendering frame N / ~T" (at least every 10 frames
// and every 50 ms), "Finishing audio..." (only while sound is still to be
// written after the last frame), "Finalizing...", then "Export complete" or
// "Cancelled".
//
// Cancelling takes effect at the start of the frame loop and during it; a
// request made while the file is being finished has no effect.

#include <functional>
#include <memory>
#include <stop_token>

#include <QObject>

#include "export/export_error.h"
#include "export/export_ports.h"
#include "export/export_run.h"
#include "export/export_settings.h"
#include "jobs/job.h"
#include "render/render_state.h"

namespace korvane::exporting {

class ExportEngine : public std::enable_shared_from_this<ExportEngine> {
 public:
  // The parts the export is made of; empty members take the real ones
  // (renderer and audio: see defaultParts()).
  struct Parts {
    FrameSourceFactory frameSource;
    FrameRendererFactory renderer;
    ExportAudioFactory audio;  // empty: no sound
    ExportWriterFactory writer;
    int workers = 0;  // compose threads; 0 chooses by the machine
    // Called on the export's thread after every change of the run state.
    std::function<void(const ExportRunState&)> observer;
  };

  static std::shared_ptr<ExportEngine> create(std::shared_ptr<const render::RenderState> state, Parts parts);

  // Runs one export on the calling thread and returns how it ended. A stop
  // requested on `stop` cancels it as cancel() does, also one requested
  // before the export began.
  ExportOutcome exportMovie(const ExportSettings& settings, std::stop_token stop = {});

  // Runs exportMovie() as a job owned by `context`; `onDone` gets the outcome
  // on the main thread. Cancelling the job cancels the export.
  JobHandle start(QObject* context, const ExportSettings& settings,
                  std::function<void(ExportOutcome)> onDone);

  ExportRunState runState() const { return control_.runState(); }
  // Asks the running export to stop (see the top of this file).
  void cancel() { control_.cancel(); }

  const std::shared_ptr<const render::RenderState>& state() const { return state_; }

 private:
  ExportEngine(std::shared_ptr<const render::RenderState> state, Parts parts);

  ExportOutcome run(const ExportSettings& settings, const std::stop_token& stop);

  const std::shared_ptr<const render::RenderState> state_;
  Parts parts_;
  ExportRunControl control_;
};

// The number of compose threads for the processors this process may use.
int defaultExportWorkers();

}  // namespace korvane::exporting
