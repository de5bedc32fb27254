#include "app/project_import.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "import/screen_studio_importer.h"
#include "ui/import/import_progress_view.h"

namespace korvane::app {

namespace fs = std::filesystem;

ScreenStudioProjectImporter::ScreenStudioProjectImporter(fs::path workingFolder,
                                                         std::function<QDateTime()> now)
    : ScreenStudioProjectImporter(
          [workingFolder = std::move(workingFolder)](const fs::path& bundle, std::time_t time,
                                                     std::stop_token stop, const JobProgress& progress) {
            return screenstudio::importBundle(bundle, workingFolder, time, std::move(stop), progress);
          },
          std::move(now)) {}

ScreenStudioProjectImporter::ScreenStudioProjectImporter(Work work, std::function<QDateTime()> now,
                                                         std::chrono::milliseconds showProgressAfter)
    : work_(std::move(work)),
      now_(std::move(now)),
      showProgressAfter_(showProgressAfter),
      jobs_(std::make_unique<QObject>()) {}

ScreenStudioProjectImporter::~ScreenStudioProjectImporter() {
  jobs_.reset();
  for (const QPointer<ui::ImportProgressView>& window : windows_) delete window.data();
}

void ScreenStudioProjectImporter::importBundle(const fs::path& bundle, std::function<void(Result)> done) {
  const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
  const std::time_t time = static_cast<std::time_t>(now.toSecsSinceEpoch());
  fs::path shown = bundle.filename().empty() ? bundle.parent_path() : bundle;
  auto handle = std::make_shared<JobHandle>();
  QPointer<ui::ImportProgressView> window = new ui::ImportProgressView(
      QString::fromStdString(shown.filename().string()), [handle] { handle->cancel(); });
  std::erase_if(windows_, [](const QPointer<ui::ImportProgressView>& w) { return w.isNull(); });
  windows_.push_back(window);
  QTimer::singleShot(showProgressAfter_, window, [window] {
    window->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      window->move(area.center() - window->rect().center());
    }
    window->show();
    window->raise();
    window->activateWindow();
  });
  *handle = runJob(
      jobs_.get(), "import",
      [work = work_, bundle, time](std::stop_token stop, const JobProgress& progress) {
        return work(bundle, time, std::move(stop), progress);
      },
      std::function<void(JobOutcome<ImportReport>)>(
          [window, done = std::move(done)](JobOutcome<ImportReport> outcome) {
            delete window.data();
            if (outcome.succeeded()) {
              done(Result(std::move(*outcome.value)));
            } else if (outcome.cancelled()) {
              done(Result(Cancelled{}));
            } else {
              done(Result(outcome.error));
            }
          }),
      [window](double fraction) {
        if (window) window->setProgress(fraction);
      });
}

}  // namespace korvane::app
