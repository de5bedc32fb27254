// The built program's standard error at start: only what a user or a bug report needs.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/desktop_driver.h"
#include "support/temp_dir.h"

namespace korvane::test {
namespace {

// A launch says nothing on standard error that a user or a bug report does not need: in
// particular none of FFmpeg's remarks ("[caf @ 0x…] Estimating duration from bitrate, this may be
// inaccurate") on the click and key sounds it reads at start, made by the first launch and found
// made by the next.
TEST(Launch, StandardErrorCarriesNoRemarksOfTheMediaLibraries) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  TempDir home;
  QTemporaryDir runtime(QDir::tempPath() + "/korvane-rt-XXXXXX");
  std::filesystem::create_directories(home / "config" / "Velmora");
  std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
  for (const char* run : {"first launch", "second launch"}) {
    SCOPED_TRACE(run);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    program.start(KORVANE_PROGRAM);
    ASSERT_TRUE(program.waitForStarted());
    const QString panel = windowAppears("^Korvane$", program.processId());
    ASSERT_FALSE(panel.isEmpty());
    // Quit, and read everything it said once it has ended.
    ASSERT_TRUE(pressUntil(program.processId(), panel, {"ctrl+q"}, [&] {
      return program.state() == QProcess::NotRunning || program.waitForFinished(0);
    }));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_FALSE(errors.contains(QRegularExpression(R"(\[\w+ @ 0x[0-9a-f]+\])"))) << errors.toStdString();
  }
}

}  // namespace
}  // namespace korvane::test
