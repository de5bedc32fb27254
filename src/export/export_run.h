#pragma once

// What every export that renders a file shares (the movie and the GIF):
// its run state, the steps that begin and end one run, and the job that
// runs it off the main thread.
//
// Run state. `progress`, `isExporting`, `statusMessage` and `cancelled`
// describe the exporter's last run; any thread may read them while it runs,
// and the observer sees every change, on the run's thread. A run begins
// with progress 0 and its first status text and ends in one of three ways:
// completed (progress 1 and the exporter's text of completion), cancelled
// (progress 0, "Cancelled") or failed (the progress and text it had).
//
// Cancelling: cancel() marks the state as cancelled at once and asks the
// running export to stop; the exporter checks cancelRequested() where it may
// stop. A stop requested on the caller's token (a cancelled job) counts as a
// cancel, also one requested before the run began.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <QObject>

#include "export/export_error.h"
#include "export/temporary_output.h"
#include "jobs/job.h"
#include "render/render_state.h"

namespace korvane::exporting {

struct ExportRunState {
  double progress = 0.0;
  bool isExporting = false;
  std::string statusMessage;
  bool cancelled = false;
  friend bool operator==(const ExportRunState&, const ExportRunState&) = default;
};

// How an export ended.
struct ExportOutcome {
  enum class Kind { completed, cancelled, failed };
  Kind kind = Kind::failed;
  std::optional<ExportError> error;  // set when failed

  static ExportOutcome failure(ExportError error) { return {Kind::failed, std::move(error)}; }

  bool completed() const { return kind == Kind::completed; }
  bool cancelled() const { return kind == Kind::cancelled; }
  bool failed() const { return kind == Kind::failed; }
};

// Why an export of `state` to `destination` cannot begin, found without
// touching the run state or any file: no screen recording, settings that
// are not valid, or a destination that the rule of temporary_output.h
// refuses (a folder). `soundAlone`: the format is made of a recording
// whose screen sent no picture from its sound alone, the background in
// the screen's place, so that such a recording lacks nothing.
std::optional<ExportError> exportStartProblem(const render::RenderState* state, bool settingsValid,
                                              const std::filesystem::path& destination,
                                              bool soundAlone = false);

// The failure of an export whose edited recording (trims cut, speeds
// applied where the format plays them) lasts `editedSeconds`: shorter than
// one frame at `frameRate` there is nothing to export, and a file of no
// frames must not replace an earlier one.
std::optional<ExportError> editedLengthProblem(double editedSeconds, std::int64_t frameRate);
inline constexpr const char* kNothingToExport =
    "The edited recording is shorter than one frame, so there is nothing to export";

// The run state of one exporter.
class ExportRunControl {
 public:
  using Observer = std::function<void(const ExportRunState&)>;
  explicit ExportRunControl(Observer observer) : observer_(std::move(observer)) {}

  ExportRunState runState() const;
  // Asks the running export to stop.
  void cancel();

 private:
  friend class ExportRun;
  // Changes the state under the lock, then shows the observer a copy.
  void update(const std::function<void(ExportRunState&)>& change);

  const Observer observer_;
  mutable std::mutex mutex_;
  ExportRunState state_;
  std::stop_source stop_;  // of the running export
};

// One run of an export on the calling thread, from its first status text to
// its outcome. Every outcome ends the run: the exporter returns what
// failed(), cancelled() or commit() gives.
class ExportRun {
 public:
  // Begins the run: exporting, not cancelled, progress 0, `status`.
  ExportRun(ExportRunControl& control, const std::stop_token& callerStop, const std::string& status);
  ExportRun(const ExportRun&) = delete;
  ExportRun& operator=(const ExportRun&) = delete;

  // Stopped by cancel() or the caller; for parts that stop on their own.
  const std::stop_token& cancelToken() const { return cancelToken_; }
  bool cancelRequested() const { return cancelToken_.stop_requested(); }

  void setStatus(std::string status);
  // The progress, and the status text when it is renewed.
  void setProgress(double progress, std::optional<std::string> status = std::nullopt);

  ExportOutcome failed(ExportError error);
  // Progress 0, "Cancelled".
  ExportOutcome cancelled();
  // Renames the complete `output` over its destination: progress 1 and
  // `completeStatus`; else removes it and fails with the reason.
  ExportOutcome commit(TemporaryOutput& output, const std::string& completeStatus);

 private:
  struct ForwardCancel {
    ExportRunControl* control;
    void operator()() const { control->cancel(); }
  };

  ExportRunControl& control_;
  std::stop_token cancelToken_;
  std::stop_callback<ForwardCancel> forward_;  // after cancelToken_: the run has begun
};

// Runs `work` as the job `name` owned by `context`; `onDone` gets the outcome
// on the main thread. A job that ends cancelled is reported as cancelled,
// and one whose work threw as failed with the reason.
JobHandle startExportJob(QObject* context, std::string name,
                         std::function<ExportOutcome(std::stop_token)> work,
                         std::function<void(ExportOutcome)> onDone);

}  // namespace korvane::exporting
