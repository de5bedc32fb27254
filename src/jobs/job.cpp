#include "jobs/job.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>

namespace korvane::detail {

Q_LOGGING_CATEGORY(lcJobs, "korvane.jobs")

namespace {

// Queues `call` to the main thread. Dropped when the application is gone
// (nothing is left to report to).
void postToMainThread(std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace

JobCore::JobCore(std::string name, JobProgress onProgress)
    : name_(std::move(name)), onProgress_(std::move(onProgress)) {}

std::shared_ptr<JobCore> JobCore::create(QObject* context, std::string name, JobProgress onProgress) {
  std::shared_ptr<JobCore> core(new JobCore(std::move(name), std::move(onProgress)));
  if (context) {
    core->hasContext_ = true;
    core->context_ = context;
    // The owner going away cancels the job; the connection ends with the job.
    std::weak_ptr<JobCore> weak = core;
    core->ownerDestroyed_ = QObject::connect(context, &QObject::destroyed, [weak] {
      if (std::shared_ptr<JobCore> alive = weak.lock()) alive->cancel();
    });
  }
  return core;
}

bool JobCore::ownerAlive() const {
  return !hasContext_ || context_;
}

void JobCore::reportProgress(double fraction) {
  if (stop_.stop_requested()) return;
  latest_.store(fraction);
  if (progressPosted_.exchange(true)) return;  // a wake-up is on its way and will read the latest value
  postToMainThread([self = shared_from_this()] { self->deliverProgress(); });
}

JobProgress JobCore::progressCallback() {
  if (!onProgress_) return [](double) {};
  return [weak = weak_from_this()](double fraction) {
    if (std::shared_ptr<JobCore> core = weak.lock()) core->reportProgress(fraction);
  };
}

void JobCore::deliverProgress() {
  progressPosted_.store(false);
  if (state_.load() != JobState::running || stop_.stop_requested() || !ownerAlive()) return;
  const double fraction = latest_.load();
  delivered_.store(fraction);
  if (onProgress_) onProgress_(fraction);
}

void JobCore::logFailure(const std::string& message) const {
  qCWarning(lcJobs).noquote() << QString::fromStdString("Job " + name_ + " failed: " + message);
}

void JobCore::finish(JobState state, std::function<void(JobState)> deliver) {
  // Queued behind any progress wake-up posted earlier by this thread.
  postToMainThread([self = shared_from_this(), state, deliver = std::move(deliver)]() mutable {
    // Progress reported from another thread may still be on its way: it
    // comes first.
    if (self->progressPosted_.load()) self->deliverProgress();
    // A cancel that came after the work returned still wins.
    const JobState final = self->stop_.stop_requested() ? JobState::cancelled : state;
    self->state_.store(final);
    QObject::disconnect(self->ownerDestroyed_);
    self->onProgress_ = nullptr;
    if (self->ownerAlive()) deliver(final);
    // The callback's captures go here, on the main thread.
    deliver = nullptr;
  });
}

void JobCore::start(std::function<void()> work) {
  QThreadPool::globalInstance()->start(std::move(work));
}

}  // namespace korvane::detail
