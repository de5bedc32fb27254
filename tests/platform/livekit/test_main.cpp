// The LiveKit client's tests: the room controller reports through the event loop, so every test
// runs inside one QCoreApplication.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "platform/media/media_log.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  korvane::media::setLogLevel(korvane::media::LogLevel::error);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
