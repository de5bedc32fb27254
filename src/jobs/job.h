#pragma once

// Background jobs: work that runs off the main thread and reports back to it.
//
// runJob() starts `work` on the shared thread pool and returns a JobHandle.
// The work is handed a std::stop_token and a JobProgress callback (it may
// take both, only the token, or nothing). Everything the job tells its caller
// arrives on the main thread, through the event loop:
//   - onProgress(fraction): coalesced. The work may report as often as it
//     likes; the main thread sees the latest value once per turn of its event
//     loop, never a queue of stale values, and the last value before the end.
//   - onDone(outcome): exactly once, after the last progress: `succeeded` with
//     the work's result, `failed` with the message of an exception the work
//     threw (logged as "Job <name> failed: <message>"; nothing escapes onto
//     the pool thread), or `cancelled`.
//
// Cancelling: JobHandle::cancel() requests a stop. From then on no progress is
// delivered, and the job ends as `cancelled` once the work has returned,
// whatever it returned; the work decides how often it looks at its token (a
// well-behaved work looks once per progress step). A job cancelled before a
// pool thread took it up still runs, with its token already requested, so
// the work can clean up as it always does. The outcome arrives after the
// work has returned, so a `cancelled` outcome means the work is over.
//
// The owner: jobs started with a `context` QObject (which must live on the
// main thread) belong to it. When the context is destroyed, its jobs are
// cancelled and their callbacks are never called again, so the callbacks may
// use the context freely (a raw `this` is safe). Jobs without a context run to
// their end and always report.
//
// A JobHandle is a shared view of the job: copying or dropping it changes
// nothing (dropping it does not cancel). Handles are for the main thread.
//
// Both callbacks and their captures are destroyed on the main thread; the
// work's captures are destroyed on the pool thread when the work returns.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace korvane {

enum class JobState { running, succeeded, failed, cancelled };

// Reports how far the work is, 0…1. Callable from any thread.
using JobProgress = std::function<void(double fraction)>;

// How a job ended, with the work's result when it succeeded.
template <class Result>
struct JobOutcome {
  JobState state = JobState::cancelled;
  std::optional<Result> value;  // set exactly when succeeded
  std::string error;            // set when failed

  bool succeeded() const { return state == JobState::succeeded; }
  bool failed() const { return state == JobState::failed; }
  bool cancelled() const { return state == JobState::cancelled; }
};

template <>
struct JobOutcome<void> {
  JobState state = JobState::cancelled;
  std::string error;

  bool succeeded() const { return state == JobState::succeeded; }
  bool failed() const { return state == JobState::failed; }
  bool cancelled() const { return state == JobState::cancelled; }
};

namespace detail {

// What the work and the main thread share: the stop source, the progress
// slot and the owner. Implemented in job.cpp.
class JobCore : public std::enable_shared_from_this<JobCore> {
 public:
  static std::shared_ptr<JobCore> create(QObject* context, std::string name, JobProgress onProgress);

  const std::string& name() const { return name_; }
  std::stop_token stopToken() const { return stop_.get_token(); }
  void cancel() { stop_.request_stop(); }
  JobState state() const { return state_.load(); }
  double progress() const { return delivered_.load(); }

  // Worker side: records the latest progress and wakes the main thread if it
  // has not been woken for an earlier value yet.
  void reportProgress(double fraction);
  JobProgress progressCallback();

  // Worker side: logs a failure of the work.
  void logFailure(const std::string& message) const;

  // Worker side: ends the job. `deliver` runs on the main thread, after any
  // pending progress, with the final state, unless the owner is gone.
  void finish(JobState state, std::function<void(JobState)> deliver);

  // Runs `work` on the pool.
  static void start(std::function<void()> work);

 private:
  JobCore(std::string name, JobProgress onProgress);
  void deliverProgress();
  bool ownerAlive() const;

  const std::string name_;
  std::stop_source stop_;
  std::atomic<JobState> state_{JobState::running};
  std::atomic<double> latest_{0.0};
  std::atomic<double> delivered_{0.0};
  std::atomic<bool> progressPosted_{false};
  // Main thread only.
  JobProgress onProgress_;
  QPointer<QObject> context_;
  bool hasContext_ = false;
  QMetaObject::Connection ownerDestroyed_;
};

template <class Work>
decltype(auto) invokeWork(Work& work, const std::stop_token& stop, const JobProgress& progress) {
  if constexpr (std::is_invocable_v<Work&, std::stop_token, const JobProgress&>) {
    return work(stop, progress);
  } else if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
    return work(stop);
  } else {
    return work();
  }
}

template <class Work>
struct WorkResult {
  using type = std::decay_t<decltype(invokeWork(std::declval<Work&>(), std::declval<const std::stop_token&>(),
                                                std::declval<const JobProgress&>()))>;
};

}  // namespace detail

// The result type of a work function.
template <class Work>
using JobResultOf = typename detail::WorkResult<std::decay_t<Work>>::type;

class JobHandle {
 public:
  JobHandle() = default;
  explicit JobHandle(std::shared_ptr<detail::JobCore> core) : core_(std::move(core)) {}

  // Asks the work to stop; see the top of this file. Does nothing on an
  // empty handle or a job that has ended.
  void cancel() {
    if (core_) core_->cancel();
  }
  // Running until its outcome has been delivered (or dropped for a dead owner).
  bool isRunning() const { return core_ && core_->state() == JobState::running; }
  // `running`, then how it ended. An empty handle reads as cancelled.
  JobState state() const { return core_ ? core_->state() : JobState::cancelled; }
  // The last progress delivered to the main thread.
  double progress() const { return core_ ? core_->progress() : 0.0; }
  bool isValid() const { return core_ != nullptr; }

 private:
  std::shared_ptr<detail::JobCore> core_;
};

// Starts `work` on the thread pool. `name` appears in log lines. `context`
// owns the job (may be null: no owner). Call on the main thread.
template <class Work>
JobHandle runJob(QObject* context, std::string name, Work work,
                 std::function<void(JobOutcome<JobResultOf<Work>>)> onDone = {},
                 JobProgress onProgress = {}) {
  using Result = JobResultOf<Work>;
  std::shared_ptr<detail::JobCore> core =
      detail::JobCore::create(context, std::move(name), std::move(onProgress));
  struct Task {
    Work work;
    std::function<void(JobOutcome<Result>)> onDone;
  };
  auto task = std::make_shared<Task>(Task{std::move(work), std::move(onDone)});
  detail::JobCore::start([core, task]() mutable {
    auto outcome = std::make_shared<JobOutcome<Result>>();
    {
      const JobProgress progress = core->progressCallback();
      try {
        if constexpr (std::is_void_v<Result>) {
          detail::invokeWork(task->work, core->stopToken(), progress);
        } else {
          outcome->value.emplace(detail::invokeWork(task->work, core->stopToken(), progress));
        }
        outcome->state = JobState::succeeded;
      } catch (const std::exception& error) {
        outcome->state = JobState::failed;
        outcome->error = error.what();
      } catch (...) {
        outcome->state = JobState::failed;
        outcome->error = "unknown error";
      }
    }
    if (core->stopToken().stop_requested()) {
      outcome->state = JobState::cancelled;
      outcome->error.clear();
      if constexpr (!std::is_void_v<Result>) outcome->value.reset();
    } else if (outcome->failed()) {
      core->logFailure(outcome->error);
    }
    // The work's captures go here, on the pool thread; the callback and the
    // result travel to the main thread.
    std::function<void(JobOutcome<Result>)> onDone = std::move(task->onDone);
    task.reset();
    const JobState state = outcome->state;
    core->finish(state, [outcome, onDone = std::move(onDone)](JobState final) mutable {
      outcome->state = final;
      if constexpr (!std::is_void_v<Result>) {
        if (final != JobState::succeeded) outcome->value.reset();
      }
      if (onDone) onDone(std::move(*outcome));
    });
  });
  return JobHandle(std::move(core));
}

}  // namespace korvane
