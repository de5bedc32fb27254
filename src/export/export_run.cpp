#include "export/export_run.h"

#include <system_error>
#include <utility>

namespace korvane::exporting {

std::optional<ExportError> exportStartProblem(const render::RenderState* state, bool settingsValid,
                                              const std::filesystem::path& destination, bool soundAlone) {
  if (!state) return ExportError::noVideo();
  const render::MediaFiles& media = state->media;
  if (!media.video && !(soundAlone && (media.microphone || media.systemAudio))) return ExportError::noVideo();
  if (!settingsValid) return ExportError::writeFailed("Invalid export settings");
  if (std::optional<std::string> problem = destinationProblem(destination))
    return ExportError::writeFailed(std::move(*problem));
  return std::nullopt;
}

std::optional<ExportError> editedLengthProblem(double editedSeconds, std::int64_t frameRate) {
  const double frames = editedSeconds * static_cast<double>(frameRate);
  if (frames >= 1.0) return std::nullopt;  // also false for what is not a number
  return ExportError::writeFailed(kNothingToExport);
}

ExportRunState ExportRunControl::runState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ExportRunControl::cancel() {
  std::lock_guard lock(mutex_);
  state_.cancelled = true;
  stop_.request_stop();
}

void ExportRunControl::update(const std::function<void(ExportRunState&)>& change) {
  ExportRunState copy;
  {
    std::lock_guard lock(mutex_);
    change(state_);
    copy = state_;
  }
  if (observer_) observer_(copy);
}

ExportRun::ExportRun(ExportRunControl& control, const std::stop_token& callerStop, const std::string& status)
    : control_(control),
      cancelToken_([&] {
        std::stop_token token;
        control.update([&](ExportRunState& s) {
          s.isExporting = true;
          s.cancelled = false;
          s.progress = 0.0;
          s.statusMessage = status;
          control.stop_ = std::stop_source();
          token = control.stop_.get_token();
        });
        return token;
      }()),
      forward_(callerStop, ForwardCancel{&control}) {}

void ExportRun::setStatus(std::string status) {
  control_.update([&](ExportRunState& s) { s.statusMessage = std::move(status); });
}

void ExportRun::setProgress(double progress, std::optional<std::string> status) {
  control_.update([&](ExportRunState& s) {
    s.progress = progress;
    if (status) s.statusMessage = std::move(*status);
  });
}

ExportOutcome ExportRun::failed(ExportError error) {
  control_.update([](ExportRunState& s) { s.isExporting = false; });
  return ExportOutcome::failure(std::move(error));
}

ExportOutcome ExportRun::cancelled() {
  control_.update([](ExportRunState& s) {
    s.progress = 0.0;
    s.statusMessage = "Cancelled";
    s.isExporting = false;
  });
  return ExportOutcome{ExportOutcome::Kind::cancelled, std::nullopt};
}

ExportOutcome ExportRun::commit(TemporaryOutput& output, const std::string& completeStatus) {
  if (media::Status committed = output.commit(); !committed)
    return failed(ExportError::writeFailed(committed.error().message));
  control_.update([&](ExportRunState& s) {
    s.progress = 1.0;
    s.statusMessage = completeStatus;
    s.isExporting = false;
  });
  return ExportOutcome{ExportOutcome::Kind::completed, std::nullopt};
}

JobHandle startExportJob(QObject* context, std::string name,
                         std::function<ExportOutcome(std::stop_token)> work,
                         std::function<void(ExportOutcome)> onDone) {
  return runJob(context, std::move(name), std::move(work),
                [onDone = std::move(onDone)](JobOutcome<ExportOutcome> outcome) {
                  if (!onDone) return;
                  if (outcome.value) {
                    onDone(std::move(*outcome.value));
                  } else if (outcome.cancelled()) {
                    onDone(ExportOutcome{ExportOutcome::Kind::cancelled, std::nullopt});
                  } else {
                    onDone(ExportOutcome::failure(ExportError::writeFailed(outcome.error)));
                  }
                });
}

}  // namespace korvane::exporting
