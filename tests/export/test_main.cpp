// Export jobs report through the event loop, and the frames the export draws
// hold text: every test runs inside one QGuiApplication (on the offscreen
// platform unless another is chosen).

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "platform/media/media_log.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  korvane::media::setLogLevel(korvane::media::LogLevel::error);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
