#include "platform/x11/server_time.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ServerTimeMapping, LateReadEventsKeepTheTimeTheyWereMadeAt) {
  x11::ServerTimeMapping mapping;
  // Server time 1000 read at uptime 5003 (3 ms on the way), then 1100 read at 5150 (the
  // reading thread held up for 50 ms): it happened 100 ms after the first.
  EXPECT_DOUBLE_EQ(mapping.uptimeMsOf(1000, 5003), 5003);
  EXPECT_DOUBLE_EQ(mapping.uptimeMsOf(1100, 5150), 5103);
  // A quicker read improves the estimate for what follows.
  EXPECT_DOUBLE_EQ(mapping.uptimeMsOf(1200, 5201), 5201);
  EXPECT_DOUBLE_EQ(mapping.uptimeMsOf(1300, 5400), 5301);
}

TEST(ServerTimeMapping, TheServersClockWrapsAround) {
  x11::ServerTimeMapping mapping;
  EXPECT_DOUBLE_EQ(mapping.uptimeMsOf(0xFFFFFFF0u, 100), 100);
  EXPECT_DOUBLE_EQ(mapping.uptimeMsOf(0x10u, 132), 132);  // 32 ms later, past the wrap
  EXPECT_DOUBLE_EQ(mapping.uptimeMsOf(0x20u, 160), 148);
}

}  // namespace
}  // namespace korvane
