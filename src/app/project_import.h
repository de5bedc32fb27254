#pragma once

// The application's importer: a Screen Studio bundle becomes a new recording package in the
// working folder, imported by a background job; a window shows the copy's progress with
// "Cancel" while it runs (from a moment on, so that a quick import shows none).

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "app/app_services.h"
#include "jobs/job.h"

namespace korvane::ui {
class ImportProgressView;
}

namespace korvane::app {

class ScreenStudioProjectImporter : public ProjectImporter {
 public:
  // One import, on a worker thread: the bundle, the local time that names the package, the
  // job's stop token and progress.
  using Work = std::function<ImportReport(const std::filesystem::path& bundle, std::time_t now,
                                          std::stop_token stop, const JobProgress& progress)>;
  static constexpr std::chrono::milliseconds kShowProgressAfter{300};

  ScreenStudioProjectImporter(std::filesystem::path workingFolder, std::function<QDateTime()> now);
  ScreenStudioProjectImporter(Work work, std::function<QDateTime()> now,
                              std::chrono::milliseconds showProgressAfter = kShowProgressAfter);
  ~ScreenStudioProjectImporter() override;

  void importBundle(const std::filesystem::path& bundle, std::function<void(Result)> done) override;

 private:
  Work work_;
  std::function<QDateTime()> now_;
  std::chrono::milliseconds showProgressAfter_;
  // Owns the running imports: they are cancelled, and report nothing, when it goes.
  std::unique_ptr<QObject> jobs_;
  std::vector<QPointer<ui::ImportProgressView>> windows_;
};

}  // namespace korvane::app
