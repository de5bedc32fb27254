// The recording controls' tests run on the offscreen platform with two screens side by side
// (1920×1080 at the origin, 1280×1024 to its right), inside one QApplication. The X11 and
// PulseAudio parts run on private servers the tests start.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "capture/audio_level_monitor.h"
#include "platform/media/media_log.h"

int main(int argc, char** argv) {
  korvane::media::setLogLevel(korvane::media::LogLevel::error);
  const QString config = QDir::temp().filePath(
      QString("korvane-recording-screens-%1.json").arg(QCoreApplication::applicationPid()));
  {
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(R"({"screens": [)"
                 R"({"name": "screen0", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                 R"({"name": "screen1", "x": 1920, "y": 0, "width": 1280, "height": 1024,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
  }
  const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(config);
  qputenv("QT_QPA_PLATFORM", platform);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Velmora");
  QApplication::setApplicationName("Korvane");
  QFile::remove(config);
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  korvane::AudioLevelMonitor::shutdown();
  return result;
}
