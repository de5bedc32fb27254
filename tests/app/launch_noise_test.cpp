// The built program's standard error at start: only what a user or a bug report needs.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
    // Into a file, not a pipe: nothing here reads a pipe while the program starts, and a full
    // one would hold the program up at its next line.
    const std::filesystem::path said = home / (std::string(run) + ".stderr");
    program.setStandardErrorFile(QString::fromStdString(said.string()));
    const auto errors = [&] { return readText(said); };
    program.start(KORVANE_PROGRAM);
    ASSERT_TRUE(program.waitForStarted());
    const QString panel = windowAppears("^Korvane$", program.processId());
    ASSERT_FALSE(panel.isEmpty()) << "no panel; the program said:\n" << errors();
    // Quit, and read everything it said once it has ended.
    ASSERT_TRUE(
        pressUntil(program.processId(), panel, {"ctrl+q"},
                   [&] { return program.state() == QProcess::NotRunning || program.waitForFinished(0); }))
        << "Quit did not end it; the program said:\n"
        << errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::string text = errors();
    EXPECT_FALSE(QString::fromStdString(text).contains(QRegularExpression(R"(\[\w+ @ 0x[0-9a-f]+\])")))
        << text;
  }
}

}  // namespace
}  // namespace korvane::test
