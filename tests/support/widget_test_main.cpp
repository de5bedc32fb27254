// The entry point of the widget test binaries: they run on the offscreen
// platform with one 1920×1080 screen, inside one QApplication, with settings
// of their own process, and with FFmpeg's log kept to errors.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/media/media_log.h"

// Fontconfig keeps what it reads of the fonts' configuration for the life of the process (Qt
// never calls FcFini), and is built without frame pointers, so LeakSanitizer shows those blocks
// with no caller of ours: now and then one is counted as a leak at exit, and the binary fails.
extern "C" const char* __lsan_default_suppressions();
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  const QString config =
      QDir::temp().filePath(QString("korvane-ui-screens-%1.json").arg(QCoreApplication::applicationPid()));
  {
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(R"({"screens": [{"name": "screen0", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
  }
  const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(config);
  qputenv("QT_QPA_PLATFORM", platform);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Velmora");
  QApplication::setApplicationName("Korvane");
  QFile::remove(config);
  // Settings (the remembered window frame) of this test process only: tests
  // run in parallel processes.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  korvane::media::setLogLevel(korvane::media::LogLevel::error);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
