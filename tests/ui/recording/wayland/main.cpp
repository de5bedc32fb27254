// The panel's Wayland tests run on Qt's Wayland platform, in the session's compositor.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capture/audio_level_monitor.h"
#include "platform/media/media_log.h"

// Qt's Wayland client (6.4) does not destroy the proxies of the globals it binds at start (the
// compositor, the outputs, the seat, the shared memory…) before it disconnects at exit. Those
// allocations, made while the application object is built, are not counted as leaks; every
// later one is, the Wayland code of our own included (libwayland-client is built without frame
// pointers, so a suppression by caller could not tell Qt's from ours). The sanitizer's calls
// are weak: other builds have none.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

int main(int argc, char** argv) {
  korvane::media::setLogLevel(korvane::media::LogLevel::error);
  qputenv("QT_QPA_PLATFORM", "wayland");
  if (__lsan_disable) __lsan_disable();
  QApplication app(argc, argv);
  if (__lsan_enable) __lsan_enable();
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
