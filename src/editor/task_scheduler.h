#pragma once

// Delayed work on the main thread. The editor state runs its short delays
// (the end of a scrub) through a scheduler so that tests can drive them with
// a manual clock instead of waiting.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace korvane {

// A piece of work waiting for its moment. Cancelling it before then means it
// never runs; cancelling it later does nothing.
class ScheduledTask {
 public:
  virtual ~ScheduledTask() = default;
  virtual void cancel() = 0;
  virtual bool isPending() const = 0;
};

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;

  // Runs `work` once, `delay` from now, on the scheduler's thread. The task
  // runs as long as it is neither cancelled nor dropped: dropping the last
  // handle cancels it.
  virtual std::shared_ptr<ScheduledTask> schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> work) = 0;
};

// Runs tasks from the Qt event loop of the thread that schedules them.
class QtTaskScheduler : public TaskScheduler {
 public:
  std::shared_ptr<ScheduledTask> schedule(std::chrono::milliseconds delay,
                                          std::function<void()> work) override;
};

// Runs tasks on a clock that moves only in advance(), for tests.
class ManualTaskScheduler : public TaskScheduler {
 public:
  std::shared_ptr<ScheduledTask> schedule(std::chrono::milliseconds delay,
                                          std::function<void()> work) override;

  // Moves the clock by `seconds` and runs every task that falls due, in the
  // order of their due times (then of scheduling), each with the clock at its
  // due time. Tasks scheduled by a task run too when they fall due within
  // the same advance.
  void advance(double seconds);

  double now() const { return now_; }
  // Tasks neither run nor cancelled yet.
  int pendingCount() const;

 private:
  class Task;
  double now_ = 0;
  std::uint64_t nextOrder_ = 0;
  std::vector<std::weak_ptr<Task>> tasks_;
};

}  // namespace korvane
