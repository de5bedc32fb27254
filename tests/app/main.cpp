// The application tests run on the offscreen platform with one 1920×1080 screen, inside one
// QApplication, with settings of their own. Qt Multimedia's PulseAudio engine is torn down by
// static destructors at exit, where libpulse can abort; the result must not depend on it, so
// leaks are checked first and the process ends without them.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  const QString config =
      QDir::temp().filePath(QString("korvane-app-screens-%1.json").arg(QCoreApplication::applicationPid()));
  {
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(R"({"screens": [{"name": "screen0", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
  }
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Velmora");
    QApplication::setApplicationName("Korvane");
    QApplication::setQuitOnLastWindowClosed(false);
    QFile::remove(config);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  std::_Exit(result);
}
