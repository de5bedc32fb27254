// The panel's Wayland tests run on Qt's Wayland platform, in the session's compositor.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capture/audio_level_monitor.h"
#include "platform/media/media_log.h"

// Leaks are checked once the tests are done, while the application and what Qt loaded for it
// are still up. Qt's Wayland client (6.4) does not destroy the proxies of the globals it binds
// at start before it disconnects at exit, and the GL driver that its EGL integration loads (Mesa's
// swrast_dri.so here) is unloaded at exit with a block only its own globals pointed to: both
// would read as leaks afterwards, and neither is ours. Every block of ours that was lost during
// the tests is unreachable by now and counted, the Wayland code of our own included. The
// sanitizer's call is weak: other builds have none, and leave the end-of-process check (of which
// this takes the place) alone.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

// Fontconfig keeps what it reads of the fonts' configuration for the life of the process (Qt
// never calls FcFini) and is built without frame pointers: see tests/support/widget_test_main.cpp.
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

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
  if (__lsan_do_leak_check) __lsan_do_leak_check();
  return result;
}
