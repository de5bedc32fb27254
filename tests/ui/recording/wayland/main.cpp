// The panel's Wayland tests run on Qt's Wayland platform, in the session's compositor.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capture/audio_level_monitor.h"
#include "platform/media/media_log.h"

// Qt's Wayland client (6.4) does not destroy the proxies of the globals it binds at start (the
// compositor, the outputs, the seat, the shared memory…) before it disconnects at exit, and
// libwayland-client is built without frame pointers, so their allocations show no caller that
// could tell them from others. The Wayland code of our own that this binary runs keeps its
// proxies with the connection that made them and destroys both together.
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libwayland-client.so\n";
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
  return result;
}
