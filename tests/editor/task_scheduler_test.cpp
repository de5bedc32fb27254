#include <gtest/gtest.h>

#include <vector>

#include "editor/task_scheduler.h"
#include "editor_fixture.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

TEST(TaskSchedulerTest, QtTasksRunFromTheEventLoopUnlessCancelledOrDropped) {
  QtTaskScheduler scheduler;
  std::vector<int> ran;
  auto cancelled = scheduler.schedule(1ms, [&] { ran.push_back(1); });
  scheduler.schedule(1ms, [&] { ran.push_back(2); });  // handle dropped at once
  auto kept = scheduler.schedule(5ms, [&] { ran.push_back(3); });
  cancelled->cancel();
  EXPECT_TRUE(ran.empty()) << "never from inside schedule()";
  EXPECT_TRUE(kept->isPending());
  ASSERT_TRUE(test::pumpUntil([&] { return !ran.empty(); }));
  EXPECT_EQ(ran, std::vector<int>{3});
  EXPECT_FALSE(kept->isPending());
  EXPECT_FALSE(cancelled->isPending());
}

TEST(TaskSchedulerTest, ManualTasksRunInDueOrderAsTheClockMoves) {
  ManualTaskScheduler clock;
  std::vector<std::pair<int, double>> ran;
  std::shared_ptr<ScheduledTask> chained;
  auto late = clock.schedule(300ms, [&] { ran.push_back({3, clock.now()}); });
  auto early = clock.schedule(200ms, [&] {
    ran.push_back({1, clock.now()});
    chained = clock.schedule(50ms, [&] { ran.push_back({2, clock.now()}); });
  });
  auto cancelled = clock.schedule(100ms, [&] { ran.push_back({0, clock.now()}); });
  cancelled->cancel();
  clock.advance(0.1);
  clock.advance(0.1);  // 0.2 s: due exactly now
  EXPECT_EQ(ran, (std::vector<std::pair<int, double>>{{1, 0.2}}));
  EXPECT_EQ(clock.pendingCount(), 2);
  clock.advance(1.0);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[1].first, 2);
  EXPECT_NEAR(ran[1].second, 0.25, 1e-9);
  EXPECT_EQ(ran[2].first, 3);
  EXPECT_EQ(clock.pendingCount(), 0);
}

}  // namespace
}  // namespace korvane
