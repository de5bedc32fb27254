// The panel's Wayland tests run on Qt's Wayland platform, in the session's compositor.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capture/audio_level_monitor.h"
#include "platform/media/media_log.h"

int main(int argc, char** argv) {
  korvane::media::setLogLevel(korvane::media::LogLevel::error);
  qputenv("QT_QPA_PLATFORM", "wayland");
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Velmora");
  QApplication::setApplicationName("Korvane");
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  korvane::AudioLevelMonitor::shutdown();
  return result;
}
