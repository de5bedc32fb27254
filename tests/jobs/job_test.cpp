// Background jobs: where results and progress arrive, how cancelling and the
// owner's end stop them, and how a throwing work is reported.

#include "jobs/job.h"
#include "support/pump_until.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using test::pumpUntil;

// Lets everything queued so far on the main thread run.
void drainEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

bool onMainThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A gate the work waits at until the test opens it, or until its stop token
// is requested.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // True when opened, false when stopped first.
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [this] { return open_; });
  }
  void waitIgnoringStop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
};

// Collects log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    lines().push_back(message.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

TEST(JobTest, ResultAndProgressArriveOnTheMainThread) {
  QObject owner;
  Gate gate;
  std::optional<JobOutcome<std::thread::id>> outcome;
  std::vector<double> progress;
  bool progressOnMain = true;
  const JobHandle job = runJob(
      &owner, "thread id",
      [&](std::stop_token stop, const JobProgress& report) {
        report(0.5);
        gate.wait(stop);
        return std::this_thread::get_id();
      },
      [&](JobOutcome<std::thread::id> result) {
        EXPECT_TRUE(onMainThread());
        outcome = std::move(result);
      },
      [&](double fraction) {
        progressOnMain = progressOnMain && onMainThread();
        progress.push_back(fraction);
      });
  EXPECT_TRUE(job.isRunning());
  ASSERT_TRUE(pumpUntil([&] { return !progress.empty(); }));
  EXPECT_EQ(job.progress(), 0.5);
  EXPECT_TRUE(job.isRunning());
  gate.open();
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));

  EXPECT_TRUE(progressOnMain);
  EXPECT_EQ(progress, std::vector<double>{0.5});
  ASSERT_TRUE(outcome->succeeded());
  ASSERT_TRUE(outcome->value);
  EXPECT_NE(*outcome->value, std::this_thread::get_id()) << "the work ran on the pool";
  EXPECT_FALSE(job.isRunning());
  EXPECT_EQ(job.state(), JobState::succeeded);
}

TEST(JobTest, ProgressIsCoalescedAndTheLastValueComesBeforeTheEnd) {
  // The main thread does not turn its event loop while the work reports a
  // thousand values: it then sees only the latest one, before the outcome.
  std::promise<void> reported;
  std::vector<std::string> events;
  const JobHandle job = runJob(
      nullptr, "counting",
      [&](std::stop_token, const JobProgress& report) {
        for (int i = 1; i <= 1000; ++i) report(i / 1000.0);
        reported.set_value();
        return 7;
      },
      [&](JobOutcome<int> result) { events.push_back("done " + std::to_string(result.value.value_or(-1))); },
      [&](double fraction) { events.push_back("progress " + std::to_string(fraction)); });
  reported.get_future().wait();
  ASSERT_TRUE(pumpUntil([&] { return !job.isRunning(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"progress 1.000000", "done 7"}));
}

TEST(JobTest, ACancelledJobStopsWithinOneProgressStep) {
  // The work counts steps for as long as it is not stopped, looking at its
  // token once per step; the test cancels from the first progress it sees.
  std::atomic<int> steps{0};
  int stepsAtCancel = -1;
  int progressAfterCancel = 0;
  JobHandle job;
  std::optional<JobOutcome<int>> outcome;
  job = runJob(
      nullptr, "endless",
      [&](std::stop_token stop, const JobProgress& report) {
        while (!stop.stop_requested()) {
          report(steps.load() / 1e9);
          ++steps;
          std::this_thread::yield();
        }
        return steps.load();
      },
      [&](JobOutcome<int> result) { outcome = std::move(result); },
      [&](double) {
        if (stepsAtCancel >= 0) {
          ++progressAfterCancel;
          return;
        }
        job.cancel();
        stepsAtCancel = steps.load();
        EXPECT_TRUE(job.isRunning()) << "running until the work has returned";
      });
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_TRUE(outcome->cancelled());
  EXPECT_FALSE(outcome->value) << "a cancelled job hands back no result";
  EXPECT_LE(steps.load(), stepsAtCancel + 1);
  EXPECT_EQ(progressAfterCancel, 0);
  EXPECT_EQ(job.state(), JobState::cancelled);
}

TEST(JobTest, ACancelAfterTheWorkReturnedStillEndsItCancelled) {
  // The event loop does not turn between the work's end and the cancel, so
  // the outcome cannot have been delivered yet.
  std::promise<void> returning;
  std::optional<JobOutcome<int>> outcome;
  JobHandle job = runJob(
      nullptr, "quick",
      [&] {
        returning.set_value();
        return 1;
      },
      [&](JobOutcome<int> result) { outcome = std::move(result); });
  returning.get_future().wait();
  job.cancel();
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_TRUE(outcome->cancelled());
  EXPECT_FALSE(outcome->value);
}

TEST(JobTest, DestroyingTheOwnerWhileTheJobRunsCancelsItAndDropsItsResult) {
  struct Case {
    const char* name;
    bool workIgnoresStop;
  };
  const Case cases[] = {{"the work stops", false}, {"the work runs to its end", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Owner : QObject {
      std::vector<double> progress;
      bool done = false;
    };
    auto* owner = new Owner;
    Gate reported;
    Gate gate;
    std::atomic<bool> sawStop{false};
    std::atomic<bool> returned{false};
    // The callbacks use the owner by a raw pointer: after its end they must
    // never run.
    const JobHandle job = runJob(
        owner, "owned",
        [&, ignoresStop = c.workIgnoresStop](std::stop_token stop, const JobProgress& report) {
          report(0.25);
          reported.open();
          if (ignoresStop) {
            gate.waitIgnoringStop();
          } else {
            gate.wait(stop);
          }
          sawStop = stop.stop_requested();
          report(0.75);
          returned = true;
          return std::string("result");
        },
        [owner](JobOutcome<std::string>) { owner->done = true; },
        [owner](double fraction) { owner->progress.push_back(fraction); });
    reported.waitIgnoringStop();
    delete owner;
    if (c.workIgnoresStop) gate.open();
    ASSERT_TRUE(pumpUntil([&] { return !job.isRunning(); }));
    EXPECT_TRUE(returned);
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(job.state(), JobState::cancelled);
    drainEvents();
  }
}

TEST(JobTest, AnExceptionInTheWorkIsAFailureWithALogLine) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string error;
  };
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
      {"anything else", [] { throw 42; }, "unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    std::optional<JobOutcome<void>> outcome;
    const JobHandle job = runJob(
        nullptr, "thrower", [fail = c.fail] { fail(); },
        [&](JobOutcome<void> result) { outcome = std::move(result); });
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->failed());
    EXPECT_EQ(outcome->error, c.error);
    EXPECT_EQ(job.state(), JobState::failed);
    EXPECT_EQ(LogCapture::lines(), std::vector<std::string>{"Job thrower failed: " + c.error});
  }
}

TEST(JobTest, AJobCancelledBeforeItStartsSeesItsStopAtOnce) {
  // Every pool thread is kept busy so the job cannot start before the cancel.
  const int threads = QThreadPool::globalInstance()->maxThreadCount();
  Gate gate;
  std::atomic<int> busy{0};
  std::vector<JobHandle> blockers;
  for (int i = 0; i < threads; ++i) {
    blockers.push_back(runJob(nullptr, "blocker", [&] {
      ++busy;
      gate.waitIgnoringStop();
    }));
  }
  while (busy.load() < threads) std::this_thread::yield();
  std::optional<bool> stoppedAtStart;
  std::optional<JobOutcome<void>> outcome;
  JobHandle job = runJob(
      nullptr, "waiting", [&](std::stop_token stop) { stoppedAtStart = stop.stop_requested(); },
      [&](JobOutcome<void> result) { outcome = std::move(result); });
  job.cancel();
  gate.open();
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  EXPECT_TRUE(outcome->cancelled());
  EXPECT_EQ(stoppedAtStart, true) << "it runs, to clean up as it always does, already stopped";
  // The gate lives on this stack.
  EXPECT_TRUE(pumpUntil([&] {
    return std::none_of(blockers.begin(), blockers.end(), [](const JobHandle& b) { return b.isRunning(); });
  }));
}

}  // namespace
}  // namespace korvane
