#include <gtest/gtest.h>

#include "platform/media/media_log.h"

int main(int argc, char** argv) {
  korvane::media::setLogLevel(korvane::media::LogLevel::warning);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
