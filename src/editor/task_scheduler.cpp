#include "editor/task_scheduler.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

// The timer keeps only a weak hold on the task: a task dropped or cancelled
// before its moment leaves a timer that does nothing when it fires.
class QtTask : public ScheduledTask {
 public:
  struct State {
    std::function<void()> work;
    bool pending = true;
  };

  explicit QtTask(std::function<void()> work) : state_(std::make_shared<State>(State{std::move(work)})) {}
  ~QtTask() override { state_->pending = false; }
  QtTask(const QtTask&) = delete;
  QtTask& operator=(const QtTask&) = delete;

  void start(std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, Qt::PreciseTimer, [weak = std::weak_ptr<State>(state_)] {
      const std::shared_ptr<State> state = weak.lock();
      if (!state || !state->pending) return;
      state->pending = false;
      // The work may drop the task; the state lives until it returns.
      state->work();
    });
  }
  void cancel() override { state_->pending = false; }
  bool isPending() const override { return state_->pending; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

std::shared_ptr<ScheduledTask> QtTaskScheduler::schedule(std::chrono::milliseconds delay,
                                                         std::function<void()> work) {
  auto task = std::make_shared<QtTask>(std::move(work));
  task->start(std::max(delay, std::chrono::milliseconds(0)));
  return task;
}

class ManualTaskScheduler::Task : public ScheduledTask {
 public:
  Task(double due, std::uint64_t order, std::function<void()> work)
      : due(due), order(order), work(std::move(work)) {}
  void cancel() override { pending = false; }
  bool isPending() const override { return pending; }

  double due;
  std::uint64_t order;
  std::function<void()> work;
  bool pending = true;
};

std::shared_ptr<ScheduledTask> ManualTaskScheduler::schedule(std::chrono::milliseconds delay,
                                                             std::function<void()> work) {
  const double seconds = std::max<double>(0.0, static_cast<double>(delay.count()) / 1000.0);
  auto task = std::make_shared<Task>(now_ + seconds, nextOrder_++, std::move(work));
  tasks_.push_back(task);
  return task;
}

void ManualTaskScheduler::advance(double seconds) {
  const double target = now_ + (std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0);
  // Due times within this of the target count as reached, so that steps of
  // 0.1 s add up to a 0.2 s delay.
  constexpr double kEpsilon = 1e-9;
  for (;;) {
    std::erase_if(tasks_, [](const std::weak_ptr<Task>& t) {
      const auto task = t.lock();
      return !task || !task->pending;
    });
    std::shared_ptr<Task> next;
    for (const std::weak_ptr<Task>& weak : tasks_) {
      const auto task = weak.lock();
      if (task->due > target + kEpsilon) continue;
      if (!next || task->due < next->due || (task->due == next->due && task->order < next->order))
        next = task;
    }
    if (!next) break;
    now_ = std::max(now_, next->due);
    next->pending = false;
    next->work();
  }
  now_ = target;
}

int ManualTaskScheduler::pendingCount() const {
  return static_cast<int>(std::count_if(tasks_.begin(), tasks_.end(), [](const std::weak_ptr<Task>& t) {
    const auto task = t.lock();
    return task && task->pending;
  }));
}

}  // namespace korvane
